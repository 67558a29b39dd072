// Runs a real upload server for the page tests: saves into the folder given, writes the upload
// page's address (with the server's pairing key, as the QR code carries it) as its first line,
// and stops when its standard input closes.
#include <iostream>
#include <string>

#include "http_server/qr_code.h"
#include "http_server/upload_server.h"

namespace {

// Keeps standard output for the port: the server's own lines go to standard error.
class StderrLog : public velmora::http_server::ServerLog {
 public:
  void out(std::string_view line) override { std::cerr << line << '\n'; }
  void err(std::string_view line) override { std::cerr << line << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " UPLOAD_DIR\n";
    return 2;
  }
  using namespace velmora::http_server;
  AppState state{argv[1], std::make_shared<UploadRegistry>(), nullptr, std::make_shared<StderrLog>()};
  UploadServer server(state, 0);
  const auto port = server.wait_until_bound(std::chrono::seconds(60));
  if (!port) return 1;
  std::cout << upload_address_text("127.0.0.1", state.pairing_key, *port) << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  server.stop();
  return 0;
}
