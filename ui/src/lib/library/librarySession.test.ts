// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Size } from "../geometry/units";
import { installBridge, type Handlers } from "../../test/bridge";
import { photoLibrary, photoRecord } from "../../test/photos";
import { installThumbnailRoute } from "../../test/thumbnailRoute";
import { LibrarySession } from "./librarySession";
import { PHONE_PLACEHOLDER_TIMEOUT_MS, REFUSALS_BATCH_MS, UPLOADS_TOAST_MS, refusedUploadsNotice } from "./phoneUpload";
import { libraryPhotoFromRecord } from "./photoIntake";
import { UPLOADED_EVENT, UPLOAD_FAILED_EVENT, UPLOAD_STARTED_EVENT } from "../native";
import { PhotoStore } from "./photoStore";
import { clearTileImages, requestTileImage } from "./tileImages";
import { cleanupThumbnailCache } from "../thumbnailCache";

const notices = { showInfo: vi.fn(), showError: vi.fn() };
let photos: PhotoStore;
let session: LibrarySession;
const names = () => photos.getSnapshot().photos.map((photo) => photo.name);
const placeholderNames = () => session.getSnapshot().placeholders.map((photo) => photo.name);
const photoLibraryPhoto = (id: string) => libraryPhotoFromRecord(photoRecord(id));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
// The bytes of every stored test photo (its recorded size is 100), and of the files that copy them.
const STORED_BYTES = "s".repeat(100);
const readsStoredBytes = { read_file_as_base64: () => btoa(STORED_BYTES) };

// A library of the given names, or one that cannot be loaded (memory mode).
async function start(stored: string[] | "unavailable", handlers: Handlers = {}, checkImage: (dataUrl: string) => Promise<Size<number>> = async () => ({ width: 3, height: 2 })) {
  const bridge = installBridge({
    get_all_photos: () => {
      if (stored === "unavailable") throw "state not managed for field `state` on command `get_all_photos`";
      return photoLibrary(...stored.map((name, i) => photoRecord(`s${i}`, name)));
    },
    import_photo_from_path: ({ filePath }) => photoRecord(`id-${filePath}`, String(filePath).split("/").pop()),
    ...handlers,
  });
  photos = new PhotoStore();
  await photos.ensureLoaded();
  session = new LibrarySession({ photos, checkImage, wait: async () => {} });
  session.setNotices(notices);
  return bridge;
}

beforeEach(() => {
  notices.showInfo.mockReset();
  notices.showError.mockReset();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanupThumbnailCache();
  clearTileImages();
  vi.unstubAllGlobals();
});

describe("the native picker", () => {
  it("imports the new images, with a placeholder each until it is stored", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const bridge = await start(["img_01.jpg"], {
      ...readsStoredBytes,
      select_photo_files: () => ["C:\\Photos\\IMG_01.JPG", "/p/notes.txt", "/p/b.tif", "/p/a.png", "/p/bad.jpg"],
      import_photo_from_path: async ({ filePath }) => {
        await gate;
        if (filePath === "/p/bad.jpg") throw "Image processing error: not a known file format";
        return photoRecord(`id-${filePath}`, String(filePath).split("/").pop());
      },
    });
    const picking = session.pickWithNativeDialog();
    await vi.waitFor(() => expect(placeholderNames()).toEqual(["b.tif", "a.png", "bad.jpg"]));
    release();
    expect(await picking).toBe(true);
    expect(bridge.calls("import_photo_from_path").map((args) => args?.filePath)).toEqual(["/p/b.tif", "/p/a.png", "/p/bad.jpg"]);
    expect(placeholderNames()).toEqual([]);
    expect(names()).toEqual(["a.png", "b.tif", "img_01.jpg"]);
    expect(notices.showInfo).toHaveBeenCalledWith("Upload Complete", "Successfully uploaded 2 photos.");
    expect(notices.showError.mock.calls).toEqual([
      ["Import Failed", '"bad.jpg" could not be added: it is not a photo the station can read (JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP).'],
    ]);
    expect(console.error).toHaveBeenCalledWith("Failed to import photo:", "/p/bad.jpg", "Image processing error: not a known file format");
  });

  it("only duplicates: says so and stores nothing", async () => {
    const bridge = await start(["img_01.jpg"], { ...readsStoredBytes, select_photo_files: () => ["C:\\Photos\\IMG_01.JPG"] });
    expect(await session.pickWithNativeDialog()).toBe(true);
    expect(notices.showInfo).toHaveBeenCalledWith("Duplicate Photos", "All selected photos already exist.");
    expect(bridge.calls("import_photo_from_path")).toEqual([]);
  });

  it.each([
    ["cancelled", () => []],
    [
      "failing",
      () => {
        throw "no display";
      },
    ],
  ])("%s, it hands over to the page's file chooser", async (_, answer) => {
    await start([], { select_photo_files: answer });
    expect(await session.pickWithNativeDialog()).toBe(false);
  });
});

describe("a drop", () => {
  it("takes .tiff but not .tif, skips duplicates silently, and ignores a drop while one is stored", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const bridge = await start(["kept.jpg"], {
      ...readsStoredBytes,
      import_photo_from_path: async ({ filePath }) => {
        await gate;
        return photoRecord(`id-${filePath}`, String(filePath).split("/").pop());
      },
    });
    const first = session.dropPaths(["/d/scan.tif", "/d/scan2.tiff", "/d/KEPT.jpg"]);
    await session.dropPaths(["/d/other.jpg"]);
    release();
    await first;
    expect(bridge.calls("import_photo_from_path")).toEqual([{ filePath: "/d/scan2.tiff" }]);
    expect(notices.showInfo).toHaveBeenCalledWith("Upload Complete", "Successfully uploaded 1 photos.");
    expect(notices.showInfo).toHaveBeenCalledTimes(1);
    // Done: the next drop is taken.
    await session.dropPaths(["/d/other.jpg"]);
    expect(names()).toEqual(["other.jpg", "scan2.tiff", "kept.jpg"]);
  });
});

describe("the page's file chooser", () => {
  const file = (name: string, type = "image/jpeg", content = STORED_BYTES) => new File([content], name, { type });

  it("refuses a choice without images", async () => {
    const bridge = await start([]);
    await session.addPageFiles([file("a.txt", "text/plain")]);
    expect(notices.showError).toHaveBeenCalledWith("No valid image files", "Please select image files only.");
    expect(bridge.calls("upload_photo")).toEqual([]);
  });

  it.each([
    [["old.jpg"], "Duplicate Photo", 'Photo "OLD.jpg" already exists and was skipped.'],
    [["old.jpg", "older.jpg"], "Duplicate Photos", "2 duplicate photos were skipped."],
  ])("skips duplicates of %j with a notice", async (stored, title, message) => {
    const bridge = await start(stored, readsStoredBytes);
    await session.addPageFiles(stored.map((name) => file(name.toUpperCase().replace("JPG", "jpg"))));
    expect(notices.showInfo).toHaveBeenCalledWith(title, message);
    expect(bridge.calls("upload_photo")).toEqual([]);
  });

  it("a failed upload shows its error and leaves the stored library on screen", async () => {
    await start(["kept.jpg"], {
      upload_photo: ({ request }) => {
        const { original_name } = request as { original_name: string };
        if (original_name === "broken.jpg") throw "Invalid image data";
        return photoRecord("new", original_name);
      },
    });
    await session.addPageFiles([file("broken.jpg"), file("fine.jpg")]);
    expect(notices.showError).toHaveBeenCalledWith("Upload Failed", '"broken.jpg" could not be added: the photo\'s data did not arrive whole.');
    expect(session.inMemoryMode()).toBe(false);
    expect(session.shownPhotos().map((photo) => photo.name)).toEqual(["fine.jpg", "kept.jpg"]);
    expect(notices.showInfo).toHaveBeenCalledWith("Upload Complete", "Successfully uploaded 1 photos.");
  });
});

// Two phones both write IMG_0001.jpg: a name shared with a stored photo keeps a different photo out
// only when its bytes are the same too, whichever way it comes in.
describe("a photo named like one in the library", () => {
  const ways: [string, (content: string) => Promise<unknown>][] = [
    ["picked", () => session.pickWithNativeDialog()],
    ["dropped", () => session.dropPaths(["/phone2/IMG_0001.jpg"])],
    ["chosen in the page", (content) => session.addPageFiles([new File([content], "IMG_0001.jpg", { type: "image/jpeg" })])],
  ];
  it.each(ways.flatMap(([way, add]) => [
    [way, "with other bytes is stored and shown with its name", add, "p".repeat(100), 1],
    [way, "of other size is stored without its namesake's file being read", add, "p".repeat(7), 1],
    [way, "with the same bytes is a duplicate", add, STORED_BYTES, 0],
  ] as const))("%s, %s", async (_, __, add, content, stored) => {
    const bridge = await start(["IMG_0001.jpg"], {
      select_photo_files: () => ["/phone2/IMG_0001.jpg"],
      read_file_as_base64: ({ filePath }) => btoa(filePath === "/phone2/IMG_0001.jpg" ? content : STORED_BYTES),
      upload_photo: () => photoRecord("second", "IMG_0001.jpg"),
      import_photo_from_path: () => photoRecord("second", "IMG_0001.jpg"),
    });
    await add(content);
    expect(names()).toEqual([...Array<string>(stored).fill("IMG_0001.jpg"), "IMG_0001.jpg"]);
    expect(bridge.calls("import_photo_from_path").length + bridge.calls("upload_photo").length).toBe(stored);
    const storedFileRead = bridge.calls("read_file_as_base64").some((args) => args?.filePath === "/photos/s0.jpg");
    expect(storedFileRead).toBe(content.length === 100);
  });
});

describe("memory mode", () => {
  it("holds chosen, picked and dropped files in the page, each under its own number", async () => {
    const notAnImage = "data:image/jpeg;base64," + btoa("text");
    const bridge = await start("unavailable", { select_photo_files: () => ["/p/picked.png"], read_file_as_base64: ({ filePath }) => btoa(`bytes of ${filePath}`) }, async (dataUrl) => {
      if (dataUrl === notAnImage) throw new Error("not an image");
      // Landscape when it shows, whatever the file's bytes say.
      return { width: 60, height: 40 };
    });
    expect(session.inMemoryMode()).toBe(true);
    await session.addPageFiles([new File(["a"], "a.jpg", { type: "image/jpeg" }), new File(["b"], "b.jpg", { type: "image/jpeg" }), new File(["c"], "c.png", { type: "image/png" })]);
    await session.pickWithNativeDialog();
    await session.dropPaths(["/d/dropped.webp", "/d/A.JPG"]);
    expect(bridge.calls("upload_photo")).toEqual([]);
    expect(bridge.calls("import_photo_from_path")).toEqual([]);
    const memory = session.getSnapshot().memoryPhotos;
    expect(memory.map((photo) => [photo.id, photo.name])).toEqual([
      ["memory_1", "a.jpg"],
      ["memory_2", "b.jpg"],
      ["memory_3", "c.png"],
      ["memory_4", "picked.png"],
      ["memory_5", "dropped.webp"],
      // Named like a.jpg, but another photo.
      ["memory_6", "A.JPG"],
    ]);
    expect(memory[4].dataUrl).toBe(`data:image/webp;base64,${btoa("bytes of /d/dropped.webp")}`);
    expect(memory[4].format).toBe("webp");
    // Each keeps the size it shows at, as a stored photo's record does, so its frame turns for it.
    expect(memory.map((photo) => [photo.width, photo.height])).toEqual(Array(6).fill([60, 40]));
    expect(session.shownPhotos()).toBe(memory);

    // A true copy of b.jpg is skipped.
    bridge.invoke.mockImplementationOnce(async () => btoa("b"));
    await session.dropPaths(["/elsewhere/b.jpg"]);
    expect(session.getSnapshot().memoryPhotos).toHaveLength(6);

    // A dropped file that is not an image goes with its placeholder, and says so; nothing is stored.
    bridge.invoke.mockImplementationOnce(async () => btoa("text"));
    await session.dropPaths(["/d/fake.jpg"]);
    expect(session.getSnapshot().memoryPhotos).toHaveLength(6);
    expect(placeholderNames()).toEqual([]);
    expect(notices.showError).toHaveBeenCalledWith(
      "Import Failed",
      '"fake.jpg" could not be added: it is not a photo the station can read (JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP).',
    );
  });

  // The page's session exists before the library's first load, and outlives a load that fails.
  it("starts when the library's load fails, and ends when a later load succeeds", async () => {
    let available = false;
    const bridge = installBridge({
      get_all_photos: () => {
        if (!available) throw "Database error: unable to open database file";
        return photoLibrary(photoRecord("s0", "stored.jpg"));
      },
      read_file_as_base64: ({ filePath }) => btoa(`bytes of ${filePath}`),
      import_photo_from_path: ({ filePath }) => photoRecord(`id-${filePath}`, String(filePath).split("/").pop()),
    });
    photos = new PhotoStore();
    session = new LibrarySession({ photos, checkImage: async () => ({ width: 3, height: 2 }), wait: async () => {} });
    session.setNotices(notices);
    expect(session.inMemoryMode()).toBe(false);
    await photos.ensureLoaded();
    expect(session.inMemoryMode()).toBe(true);
    await session.dropPaths(["/d/held.jpg"]);
    expect(session.shownPhotos().map((photo) => photo.name)).toEqual(["held.jpg"]);
    expect(bridge.calls("import_photo_from_path")).toEqual([]);

    available = true;
    await photos.refresh();
    expect(session.inMemoryMode()).toBe(false);
    await session.dropPaths(["/d/stored now.jpg"]);
    expect(bridge.calls("import_photo_from_path")).toEqual([{ filePath: "/d/stored now.jpg" }]);
    expect(session.shownPhotos().map((photo) => photo.name)).toEqual(["stored now.jpg", "stored.jpg"]);
    expect(session.getSnapshot().memoryPhotos.map((photo) => photo.name)).toEqual(["held.jpg"]);
  });
});

describe("the phone upload", () => {
  it("listens from the start until the stop, importing each upload at the top", async () => {
    const bridge = await start(["older.jpg"], {
      start_http_server: () => "http://localhost:9181",
      get_server_qr_code: () => "data:image/png;base64,QR",
      stop_http_server: () => null,
    });
    await session.startPhoneUpload();
    expect(bridge.calls("start_http_server")).toEqual([{ port: 9181 }]);
    expect(session.getSnapshot().phone).toEqual({ status: "running", panelShown: true, qrCode: "data:image/png;base64,QR" });
    expect(notices.showInfo).toHaveBeenCalledWith("Mobile Upload Ready", "Server is running...");

    bridge.emit(UPLOAD_STARTED_EVENT, { file_id: "f1", filename: "phone photo.jpg", file_path: "/up/f1.jpg" });
    bridge.emit(UPLOAD_STARTED_EVENT, { file_id: "f2", filename: "", file_path: "/up/f2.jpg" });
    expect(placeholderNames()).toEqual(["uploading", "phone photo.jpg"]);
    bridge.emit(UPLOADED_EVENT, { file_id: "f1", filename: "phone photo.jpg", file_path: "/up/f1.jpg" });
    await settle();
    expect(bridge.calls("import_photo_from_path")).toEqual([{ filePath: "/up/f1.jpg" }]);
    expect(names()).toEqual(["f1.jpg", "older.jpg"]);
    expect(placeholderNames()).toEqual(["uploading"]);
    expect(notices.showInfo).toHaveBeenCalledWith("Photo Uploaded", "Photo uploaded from mobile device");

    await session.stopPhoneUpload();
    await settle();
    expect(notices.showInfo).toHaveBeenCalledWith("Mobile Upload Stopped", "Mobile upload server has been stopped");
    expect(session.getSnapshot().phone).toEqual({ status: "idle", panelShown: false, qrCode: null });
    expect([bridge.listenerCount(UPLOAD_STARTED_EVENT), bridge.listenerCount(UPLOADED_EVENT)]).toEqual([0, 0]);
  });

  it("an upload that cannot be imported says why and takes its placeholder away", async () => {
    const bridge = await start([], {
      start_http_server: () => "http://localhost:9181",
      get_server_qr_code: () => "data:image/png;base64,QR",
      import_photo_from_path: () => {
        throw "Image processing error: unsupported image format";
      },
    });
    await session.startPhoneUpload();
    bridge.emit(UPLOAD_STARTED_EVENT, { file_id: "f1", filename: "x.jpg", file_path: "/up/f1.jpg" });
    bridge.emit(UPLOADED_EVENT, { file_id: "f1", filename: "x.jpg", file_path: "/up/f1.jpg" });
    await settle();
    expect(notices.showError).toHaveBeenCalledWith("Upload Failed", "Failed to process uploaded photo: Image processing error: unsupported image format");
    expect(placeholderNames()).toEqual([]);
  });

  it.each<[string, Handlers, string]>([
    ["the server", { start_http_server: () => Promise.reject("Address already in use") }, "Address already in use"],
    ["the QR code", { start_http_server: () => "ok", get_server_qr_code: () => Promise.reject("HTTP server not started") }, "HTTP server not started"],
  ])("a start whose %s fails goes back to idle and stops listening", async (_, handlers, message) => {
    const bridge = await start([], handlers);
    await session.startPhoneUpload();
    await settle();
    expect(notices.showError).toHaveBeenCalledWith("Failed to start mobile upload", message);
    expect(session.getSnapshot().phone).toEqual({ status: "idle", panelShown: false, qrCode: null });
    expect(bridge.listenerCount(UPLOADED_EVENT)).toBe(0);
  });

  it("a failed stop still shows idle", async () => {
    await start([], { start_http_server: () => "ok", get_server_qr_code: () => "qr", stop_http_server: () => Promise.reject("boom") });
    await session.startPhoneUpload();
    await session.stopPhoneUpload();
    expect(notices.showError).toHaveBeenCalledWith("Stop Server Failed", "Failed to stop mobile upload server");
    expect(session.getSnapshot().phone.status).toBe("idle");
  });

  it("refused uploads take their placeholders away and are told in one toast; silent ones go after a minute", async () => {
    const bridge = await start(["older.jpg"], { start_http_server: () => "ok", get_server_qr_code: () => "qr" });
    await session.startPhoneUpload();
    vi.useFakeTimers();
    try {
      const announce = (id: string, filename: string) => bridge.emit(UPLOAD_STARTED_EVENT, { file_id: id, filename, file_path: `/up/${id}.jpg` });
      for (let i = 0; i < 20; i++) announce(`empty${i}`, `empty ${i}.jpg`);
      announce("big", "big.jpg");
      announce("kept", "kept.jpg");
      announce("silent", "silent.jpg");
      expect(placeholderNames()).toHaveLength(23);
      for (let i = 0; i < 20; i++) bridge.emit(UPLOAD_FAILED_EVENT, { file_id: `empty${i}`, filename: `empty ${i}.jpg`, file_path: `/up/empty${i}.jpg`, reason: "the file is empty" });
      bridge.emit(UPLOAD_FAILED_EVENT, { file_id: "big", filename: "big.jpg", file_path: "/up/big.jpg", reason: "the file is larger than 20 MB" });
      expect(placeholderNames()).toEqual(["silent.jpg", "kept.jpg"]);
      expect(notices.showError).not.toHaveBeenCalled();

      await vi.advanceTimersByTimeAsync(REFUSALS_BATCH_MS);
      expect(notices.showError).toHaveBeenCalledTimes(1);
      expect(notices.showError).toHaveBeenCalledWith("Uploads Refused", refusedUploadsNotice([
        ...Array.from({ length: 20 }, (_, i) => ({ filename: `empty ${i}.jpg`, reason: "the file is empty" })),
        { filename: "big.jpg", reason: "the file is larger than 20 MB" },
      ]).message);

      bridge.emit(UPLOADED_EVENT, { file_id: "kept", filename: "kept.jpg", file_path: "/up/kept.jpg" });
      await vi.advanceTimersByTimeAsync(PHONE_PLACEHOLDER_TIMEOUT_MS - REFUSALS_BATCH_MS - 1);
      expect(placeholderNames()).toEqual(["silent.jpg"]);
      expect(names()).toEqual(["kept.jpg", "older.jpg"]);
      await vi.advanceTimersByTimeAsync(1);
      expect(placeholderNames()).toEqual([]);
      expect(notices.showError).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [[{ filename: "notes.txt", reason: "it is not a photo the station can read" }], "Upload Refused", 'Not added from the phone: "notes.txt" (it is not a photo the station can read).'],
    [
      [
        { filename: "a.jpg", reason: "the file is empty" },
        { filename: "", reason: "the upload was cut off" },
      ],
      "Uploads Refused",
      '2 photos from the phone were not added: "a.jpg" (the file is empty), "unknown" (the upload was cut off).',
    ],
    [
      ["a", "b", "c", "d", "e"].map((name) => ({ filename: `${name}.jpg`, reason: "the file is empty" })),
      "Uploads Refused",
      '5 photos from the phone were not added: "a.jpg" (the file is empty), "b.jpg" (the file is empty), "c.jpg" (the file is empty) and 2 more.',
    ],
  ])("refusals are told by name and reason, the first three of many", (refused, title, message) => {
    expect(refusedUploadsNotice(refused)).toEqual({ title, message });
  });

  // The server announces a file when its first bytes come and again once it is saved; a slow
  // phone's placeholder may have gone in between, but the photo must still reach the library.
  it("an upload whose placeholder's minute ran out is still imported when its file arrives", async () => {
    const bridge = await start(["older.jpg"], { start_http_server: () => "ok", get_server_qr_code: () => "qr" });
    await session.startPhoneUpload();
    vi.useFakeTimers();
    try {
      bridge.emit(UPLOAD_STARTED_EVENT, { file_id: "slow", filename: "slow.jpg", file_path: "/up/slow.jpg" });
      await vi.advanceTimersByTimeAsync(PHONE_PLACEHOLDER_TIMEOUT_MS);
      expect(placeholderNames()).toEqual([]);
      bridge.emit(UPLOADED_EVENT, { file_id: "slow", filename: "slow.jpg", file_path: "/up/slow.jpg" });
      await vi.advanceTimersByTimeAsync(0);
      expect(bridge.calls("import_photo_from_path")).toEqual([{ filePath: "/up/slow.jpg" }]);
      expect(names()).toEqual(["slow.jpg", "older.jpg"]);
      expect(placeholderNames()).toEqual([]);
      expect(notices.showInfo).toHaveBeenCalledWith("Photo Uploaded", "Photo uploaded from mobile device");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a burst of uploads is imported four at a time, every one of them, and told in a few toasts", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let outstanding = 0;
    let most = 0;
    const bridge = await start([], {
      start_http_server: () => "ok",
      get_server_qr_code: () => "qr",
      import_photo_from_path: async ({ filePath }) => {
        most = Math.max(most, ++outstanding);
        await gate;
        outstanding--;
        return photoRecord(`id-${filePath}`, String(filePath).split("/").pop());
      },
    });
    await session.startPhoneUpload();
    vi.useFakeTimers();
    try {
      for (let i = 0; i < 30; i++) {
        const upload = { file_id: `f${i}`, filename: `phone ${i}.jpg`, file_path: `/up/f${i}.jpg` };
        bridge.emit(UPLOAD_STARTED_EVENT, upload);
        bridge.emit(UPLOADED_EVENT, upload);
      }
      await vi.advanceTimersByTimeAsync(0);
      expect(bridge.calls("import_photo_from_path")).toHaveLength(4);
      expect(placeholderNames()).toHaveLength(30);
      release();
      await vi.waitFor(() => expect(placeholderNames()).toEqual([]));
      expect(most).toBe(4);
      expect(bridge.calls("import_photo_from_path")).toHaveLength(30);
      expect(new Set(names()).size).toBe(30);
      expect(notices.showInfo.mock.calls.filter(([title]) => title.startsWith("Photo"))).toEqual([["Photo Uploaded", "Photo uploaded from mobile device"]]);
      await vi.advanceTimersByTimeAsync(UPLOADS_TOAST_MS);
      expect(notices.showInfo).toHaveBeenLastCalledWith("Photos Uploaded", "29 photos uploaded from mobile device");
      // Quiet again: the next upload is told at once, as the first was.
      await vi.advanceTimersByTimeAsync(UPLOADS_TOAST_MS);
      const late = { file_id: "late", filename: "late.jpg", file_path: "/up/late.jpg" };
      bridge.emit(UPLOAD_STARTED_EVENT, late);
      bridge.emit(UPLOADED_EVENT, late);
      await vi.waitFor(() => expect(notices.showInfo).toHaveBeenLastCalledWith("Photo Uploaded", "Photo uploaded from mobile device"));
    } finally {
      vi.useRealTimers();
    }
  });

  it("in memory mode an upload is read into the page", async () => {
    const bridge = await start("unavailable", { start_http_server: () => "ok", get_server_qr_code: () => "qr", read_file_as_base64: () => btoa("jpeg") });
    await session.startPhoneUpload();
    bridge.emit(UPLOADED_EVENT, { file_id: "f1", filename: "from phone.jpg", file_path: "/up/f1.jpg" });
    await settle();
    expect(session.getSnapshot().memoryPhotos.map((photo) => photo.name)).toEqual(["from phone.jpg"]);
    expect(notices.showInfo).toHaveBeenCalledWith("Photo Uploaded", "Photo uploaded from mobile device (memory only)");
  });
});

describe("removing", () => {
  // Two photos held in page memory, memory_1 and memory_2.
  async function startInMemory(handlers: Handlers = {}) {
    const bridge = await start("unavailable", { read_file_as_base64: ({ filePath }) => btoa(`bytes of ${filePath}`), ...handlers });
    await session.dropPaths(["/d/one.jpg", "/d/two.jpg"]);
    return bridge;
  }
  const shownIds = () => session.shownPhotos().map((photo) => photo.id);

  it("one photo in memory mode leaves page memory only; in the library it is deleted with its cached images", async () => {
    const held = await startInMemory({ delete_photo: () => null });
    expect(await session.removePhoto(session.shownPhotos()[0])).toEqual({ removed: true, from: "memory" });
    expect(shownIds()).toEqual(["memory_2"]);
    expect(held.calls("delete_photo")).toEqual([]);

    const thumbnails = installThumbnailRoute();
    const bridge = await start(["a.jpg", "b.jpg"], { delete_photo: () => null });
    const [photo] = session.shownPhotos();
    const reads = () => thumbnails.reads().length;
    await requestTileImage(photo.thumbnail_path, photo.id).result;
    await requestTileImage(photo.thumbnail_path, photo.id).result;
    expect(reads()).toBe(1);
    expect(await session.removePhoto(photo)).toEqual({ removed: true, from: "library" });
    expect(bridge.calls("delete_photo")).toEqual([{ photoId: photo.id }]);
    expect(names()).toEqual(["b.jpg"]);
    // The tile is not kept.
    await requestTileImage(photo.thumbnail_path, photo.id).result;
    expect(reads()).toBe(2);
  });

  it("a failed deletion answers the command's error and keeps the photo", async () => {
    await start(["a.jpg"], {
      delete_photo: () => {
        throw "Database error: disk I/O error";
      },
    });
    expect(await session.removePhoto(session.shownPhotos()[0])).toEqual({ removed: false, error: "Database error: disk I/O error" });
    expect(names()).toEqual(["a.jpg"]);
  });

  it.each<[string, string | null, boolean]>([
    ["the selected photo among them", "memory_2", true],
    ["a selected photo not among them", "s0", false],
    ["no selected photo", null, false],
  ])("all in memory mode empties page memory alone, with %s", async (_, selected, selectionGone) => {
    const bridge = await startInMemory();
    expect(await session.removeAllPhotos(selected)).toEqual({ removed: true, from: "memory", selectionGone });
    expect(shownIds()).toEqual([]);
    expect(bridge.calls("delete_all_photos")).toEqual([]);
  });

  it.each<[string, string | null, boolean]>([
    ["a selected photo", "s1", true],
    ["no selected photo", null, false],
  ])("all in the library are deleted and the list loaded again, with %s", async (_, selected, selectionGone) => {
    let stored = ["a.jpg", "b.jpg", "c.jpg"];
    const bridge = await start([], {
      get_all_photos: () => photoLibrary(...stored.map((name, i) => photoRecord(`s${i}`, name))),
      delete_all_photos: () => {
        stored = [];
        return 3;
      },
    });
    await photos.refresh();
    expect(names()).toEqual(["a.jpg", "b.jpg", "c.jpg"]);
    expect(await session.removeAllPhotos(selected)).toEqual({ removed: true, from: "library", count: 3, selectionGone });
    expect(bridge.calls("get_all_photos")).toHaveLength(3);
    expect(names()).toEqual([]);
  });

  it("a failed removal of all answers the command's error and keeps the library", async () => {
    const bridge = await start(["a.jpg"], {
      delete_all_photos: () => {
        throw "Database error: database is locked";
      },
    });
    expect(await session.removeAllPhotos("s0")).toEqual({ removed: false, error: "Database error: database is locked" });
    expect(console.error).toHaveBeenCalledWith("Failed to delete all photos:", "Database error: database is locked");
    expect(bridge.calls("get_all_photos")).toHaveLength(1);
    expect(names()).toEqual(["a.jpg"]);
  });

  it("a choice is recorded for stored photos only", async () => {
    const bridge = await startInMemory({ record_photo_selection: () => null });
    await session.recordSelection(session.shownPhotos()[0]);
    await session.recordSelection(photoLibraryPhoto("s7"));
    expect(bridge.calls("record_photo_selection")).toEqual([{ photoId: "s7" }]);
  });
});
