// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { librarySession } from "../../lib/library/librarySession";
import { photoStore } from "../../lib/library/photoStore";
import { clearTileImages } from "../../lib/library/tileImages";
import { DRAG_DROP, DRAG_ENTER, UPLOADED_EVENT, UPLOAD_STARTED_EVENT } from "../../lib/native";
import { cleanupThumbnailCache } from "../../lib/thumbnailCache";
import type { LibraryPhoto } from "../../lib/types";
import { installBridge, type Handlers } from "../../test/bridge";
import { photoLibrary, photoRecord } from "../../test/photos";
import { installThumbnailRoute } from "../../test/thumbnailRoute";
import { ToastProvider } from "../ui/toast";
import { PhotoLibraryPanel } from "./PhotoLibraryPanel";
import { useLibraryNotices } from "../../hooks/useLibrarySession";

const selections: LibraryPhoto[] = [];
const deletions: string[] = [];

// The panel as the main page hosts it: the session's notices connected above it, and the panel
// shown only while its tab is.
function Host() {
  useLibraryNotices();
  const [shown, setShown] = useState(true);
  const [selected, setSelected] = useState<LibraryPhoto | null>(null);
  return (
    <>
      <button type="button" onClick={() => setShown((now) => !now)}>
        switch tab
      </button>
      {shown && (
        <PhotoLibraryPanel
          selectedPhoto={selected}
          onPhotoSelect={(photo) => {
            selections.push(photo);
            setSelected(photo);
          }}
          onPhotoDeleted={(id) => deletions.push(id)}
        />
      )}
    </>
  );
}

// The panel over the stored photos named, whose thumbnails the native side serves when `readable`.
async function showPanel(stored: string[] | "unavailable", handlers: Handlers = {}, readable?: (photoId: string) => boolean) {
  const thumbnails = installThumbnailRoute(readable);
  const bridge = installBridge({
    get_all_photos: () => {
      if (stored === "unavailable") throw "state not managed";
      return photoLibrary(...stored.map((name) => photoRecord(name.replace(/\W/g, ""), name)));
    },
    read_file_as_base64: ({ filePath }) => btoa(String(filePath)),
    record_photo_selection: () => null,
    ...handlers,
  });
  render(
    <ToastProvider>
      <Host />
    </ToastProvider>,
  );
  await act(async () => {});
  return { ...bridge, thumbnails };
}

const cards = () => [...document.querySelectorAll<HTMLElement>("[data-photo-card]")].map((card) => card.dataset.photoName);
const card = (name: string) => document.querySelector<HTMLElement>(`[data-photo-name="${name}"]`)!;
const switchTab = () => act(async () => void fireEvent.click(screen.getByText("switch tab")));
const settle = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

beforeEach(() => {
  photoStore.reset();
  librarySession.reset();
  selections.length = 0;
  deletions.length = 0;
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanupThumbnailCache();
  clearTileImages();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the grid", () => {
  it("shows the stored photos with their thumbnails, read once however often the tab is shown", async () => {
    const bridge = await showPanel(["a.jpg", "b.jpg"]);
    expect(cards()).toEqual(["a.jpg", "b.jpg"]);
    // jsdom decodes no image: the tile shows the thumbnail from the native side as it is.
    await waitFor(() => expect(within(card("a.jpg")).getByRole("img").getAttribute("src")).toBe("/native/photo-thumbnail/ajpg"));
    await switchTab();
    await switchTab();
    await settle();
    expect(cards()).toEqual(["a.jpg", "b.jpg"]);
    expect(bridge.calls("get_all_photos")).toHaveLength(1);
    expect(bridge.thumbnails.reads()).toEqual(["ajpg", "bjpg"]);
    // The thumbnails come by the photos' ids, never through the bridge as text.
    expect(bridge.calls("read_file_as_base64")).toEqual([]);
  });

  it("a thumbnail that cannot be read shows the No thumbnail tile", async () => {
    await showPanel(["a.jpg"], {}, () => false);
    await waitFor(() => expect(within(card("a.jpg")).queryByText("No thumbnail")).toBeTruthy());
    expect(within(card("a.jpg")).getByText("No thumbnail")).toBeTruthy();
  });

  it("selects a photo once and records the selection; the selected card is marked", async () => {
    const bridge = await showPanel(["a.jpg", "b.jpg"]);
    fireEvent.click(card("b.jpg"));
    fireEvent.click(card("b.jpg"));
    expect(selections.map((photo) => photo.name)).toEqual(["b.jpg"]);
    expect(bridge.calls("record_photo_selection")).toEqual([{ photoId: "bjpg" }]);
    expect(card("b.jpg").getAttribute("aria-pressed")).toBe("true");
  });

  it.each([
    [["a.jpg", "b.jpg"], false],
    [["a.jpg", "b.jpg", "c.jpg"], true],
  ])("with %j the Remove All button is shown: %s", async (stored, shown) => {
    await showPanel(stored);
    expect(screen.queryByText("Remove All") !== null).toBe(shown);
  });

  it("an empty library says how to add photos", async () => {
    await showPanel([]);
    expect(screen.getByText("No photos added yet")).toBeTruthy();
    expect(screen.getByText('Click "Add Photos" or drag & drop photos here')).toBeTruthy();
  });
});

describe("removing", () => {
  it("deletes a photo after the confirmation; a failed deletion puts it back and keeps the library", async () => {
    const bridge = await showPanel(["a.jpg", "b.jpg"], {
      delete_photo: ({ photoId }) => {
        if (photoId === "ajpg") throw "Database error: disk I/O error";
        return null;
      },
    });
    fireEvent.click(within(card("a.jpg")).getByTitle("Remove photo"));
    expect(selections).toEqual([]);
    expect(screen.getByText("Are you sure you want to remove this photo?")).toBeTruthy();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Remove" })));
    expect(screen.getByText("Delete Failed")).toBeTruthy();
    expect(screen.getByText("Failed to delete photo.")).toBeTruthy();
    // The panel draws the removal and the putting back within one frame together.
    await waitFor(() => expect(cards()).toEqual(["a.jpg", "b.jpg"]));
    expect(document.querySelector("[data-memory-mode]")).toBeNull();

    fireEvent.click(within(card("b.jpg")).getByTitle("Remove photo"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(bridge.calls("delete_photo")).toHaveLength(1);
    fireEvent.click(within(card("b.jpg")).getByTitle("Remove photo"));
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Remove" })));
    expect(screen.getByText("Photo has been removed successfully.")).toBeTruthy();
    await waitFor(() => expect(cards()).toEqual(["a.jpg"]));
    expect(deletions).toEqual(["bjpg"]);
  });

  it("the Delete key asks to remove the selected card, with the same question; not while typing or while a question is open", async () => {
    const bridge = await showPanel(["a.jpg", "b.jpg"], { delete_photo: () => null });
    const pressDelete = (target: Element = document.body) => fireEvent.keyDown(target, { key: "Delete" });
    pressDelete();
    expect(screen.queryByRole("alertdialog")).toBeNull();

    await act(async () => void fireEvent.click(card("b.jpg")));
    pressDelete(document.querySelector("[data-page-file-chooser]")!);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    pressDelete(card("b.jpg"));
    const question = screen.getByRole("alertdialog", { name: "Remove Photo" });
    expect(within(question).getByText("Are you sure you want to remove this photo?")).toBeTruthy();
    pressDelete(question);
    expect(screen.getAllByRole("alertdialog")).toHaveLength(1);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(bridge.calls("delete_photo")).toEqual([]);

    pressDelete();
    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Remove" })));
    expect(bridge.calls("delete_photo")).toEqual([{ photoId: "bjpg" }]);
    expect(cards()).toEqual(["a.jpg"]);
  });

  it("Remove All asks with the count, deletes, tells the page and loads again", async () => {
    let stored = ["a.jpg", "b.jpg", "c.jpg"];
    const bridge = await showPanel(stored, {
      get_all_photos: () => photoLibrary(...stored.map((name) => photoRecord(name, name))),
      delete_all_photos: () => {
        stored = [];
        return 3;
      },
    });
    fireEvent.click(card("b.jpg"));
    fireEvent.click(screen.getByText("Remove All"));
    expect(screen.getByText("Are you sure you want to remove all 3 photos? This action cannot be undone.")).toBeTruthy();
    await act(async () => void fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Remove All" })));
    await settle();
    expect(screen.getByText("Successfully deleted 3 photos.")).toBeTruthy();
    expect(deletions).toEqual(["b.jpg"]);
    expect(bridge.calls("get_all_photos")).toHaveLength(2);
    expect(cards()).toEqual([]);
  });
});

describe("memory mode", () => {
  it("is entered only when the library cannot be loaded, and left by a successful retry", async () => {
    let available = false;
    await showPanel("unavailable", { get_all_photos: () => (available ? photoLibrary(photoRecord("a", "a.jpg")) : Promise.reject("state not managed")) });
    expect(screen.getByText("Database Error - Working in Memory Mode")).toBeTruthy();
    expect(screen.getByText("No photos in memory")).toBeTruthy();
    available = true;
    await act(async () => void fireEvent.click(screen.getByText("Retry Database")));
    expect(document.querySelector("[data-memory-mode]")).toBeNull();
    expect(cards()).toEqual(["a.jpg"]);
  });

  it("memory photos survive leaving the tab and show the No thumbnail tile", async () => {
    await showPanel("unavailable", { read_file_as_base64: () => btoa("jpeg") });
    // jsdom decodes no image: the memory store is told the dropped bytes are one.
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(10);
    const src = vi.spyOn(HTMLImageElement.prototype, "src", "set").mockImplementation(function (this: HTMLImageElement) {
      setTimeout(() => this.onload?.(new Event("load")), 0);
    });
    await act(async () => void (await librarySession.dropPaths(["/d/cat.jpg"])));
    src.mockRestore();
    await switchTab();
    await switchTab();
    expect(cards()).toEqual(["cat.jpg"]);
    expect(within(card("cat.jpg")).getByText("No thumbnail")).toBeTruthy();
  });
});

describe("the ways in", () => {
  it("a cancelled native picker opens the page's file chooser", async () => {
    await showPanel([], { select_photo_files: () => [] });
    const chooser = document.querySelector<HTMLInputElement>("[data-page-file-chooser]")!;
    const opened = vi.spyOn(chooser, "click").mockImplementation(() => {});
    await act(async () => void fireEvent.click(screen.getByText("Add Photos")));
    expect(opened).toHaveBeenCalledTimes(1);
  });

  it("a drop over the window shows the drop layer and imports the dropped paths", async () => {
    const bridge = await showPanel(["old.jpg"], { import_photo_from_path: ({ filePath }) => photoRecord("new", String(filePath).split("/").pop()) });
    act(() => bridge.emit(DRAG_ENTER, { paths: [] }));
    expect(screen.getByText("Drop photos here")).toBeTruthy();
    await act(async () => bridge.emit(DRAG_DROP, { paths: ["/d/new.png", 7] }));
    await settle();
    expect(screen.queryByText("Drop photos here")).toBeNull();
    // The import's card takes its placeholder's place when the panel next draws.
    await waitFor(() => expect(cards()).toEqual(["new.png", "old.jpg"]));
  });

  it("phone uploads that arrive while another tab is shown are imported and shown on return", async () => {
    const bridge = await showPanel(["older.jpg"], {
      start_http_server: () => "http://localhost:9181",
      get_server_qr_code: () => "data:image/png;base64,QR",
      import_photo_from_path: () => photoRecord("f1", "f1.jpg"),
    });
    // The panel draws a burst of changes once a frame: the frames pass with the fake time.
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
    await act(async () => void fireEvent.click(screen.getByTitle("Upload from phone")));
    await act(async () => void vi.advanceTimersByTime(20));
    expect(screen.getByTitle("Server is running")).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(1000));
    vi.useRealTimers();
    await settle();
    expect(screen.getByAltText("QR Code").getAttribute("src")).toBe("data:image/png;base64,QR");

    await switchTab();
    act(() => bridge.emit(UPLOAD_STARTED_EVENT, { file_id: "f1", filename: "phone.jpg", file_path: "/up/f1.jpg" }));
    act(() => bridge.emit(UPLOADED_EVENT, { file_id: "f1", filename: "phone.jpg", file_path: "/up/f1.jpg" }));
    await settle();
    expect(screen.getByText("Photo uploaded from mobile device")).toBeTruthy();
    await switchTab();
    expect(cards()).toEqual(["f1.jpg", "older.jpg"]);
    expect(screen.getByTitle("Server is running")).toBeTruthy();
    expect(screen.getByAltText("QR Code")).toBeTruthy();
  });
});
