// What the page asks of the native side over the app:// scheme, beside its own files: raw pixels
// that would take seconds as Base64 text through the bridge.
//
//   GET  /native/photo-size/<id>      {"width":...,"height":...,"alpha":...} of a library photo as
//        it is shown; alpha is true for a photo with an alpha channel
//   GET  /native/photo-pixels/<id>?x=&y=&width=&height=&to_width=&to_height=
//        the rectangle of that photo brought down to to_width x to_height, its colours in sRGB, as
//        8-bit RGB rows (RGBA for a photo with an alpha channel), each padded with zeros to whole
//        32-bit words, each but the first as its difference from the row above (byte by byte,
//        modulo 256), deflated (zlib format)
//   GET  /native/photo-thumbnail/<id>  the stored thumbnail of a library photo, its JPEG as stored
//   POST /native/print-page/rows?page=<token>&width=&height=[x=&y=&area_width=&area_height=&]from=<row>
//        [&marks=x,y,width,height,...]
//        the next rows (8-bit RGB) of a composed page's photo area, the rectangle at x, y (the whole
//        page when it is not given); from=0 begins a page, replacing any other, and brings the bars
//        of its marks, drawn in red over the photo. The rest of the page is white
//   POST /native/print-page/print?page=<token>   (the print settings as JSON)
//        prints the page whose rows have all come, as print_photo_cross_platform prints one:
//        null, {"held":true,"reason":...}, or an error answer
//
// A composed page's rows are held from its first rows until its print takes them, a first row of
// another page replaces them, or the page that sent them goes (page_gone).
//
// Only photos of the library are served, by their id: the page names no file. Error answers carry
// {"error": text} with status 400 (a malformed request, a rectangle or size that does not fit the
// photo included), 404 (no such photo or page) or 500; the operator may read the text, so it names
// what failed and the causes go to the log.
#pragma once

#include <memory>

#include "app/app_handle.h"
#include "platform/page_request.h"

namespace velmora::app {

class PageRoutes {
 public:
  explicit PageRoutes(AppHandle& app);
  ~PageRoutes();
  PageRoutes(const PageRoutes&) = delete;
  PageRoutes& operator=(const PageRoutes&) = delete;

  // Answers every request exactly once; the slow work runs on the runtime's pools.
  void serve(platform::PageRequest request, const platform::RespondToPage& respond);
  // The page has gone (reloaded, its web process ended, its window closed): the rows it sent and
  // never printed go, and the memory they took is given back.
  void page_gone();

  struct Upload;

 private:
  AppHandle& app_;
  std::shared_ptr<Upload> upload_;
};

}  // namespace velmora::app
