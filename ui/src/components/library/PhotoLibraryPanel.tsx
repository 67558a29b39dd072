// The Library tab's panel: the photo library and the ways of adding photos.
import { FolderOpen, ImageIcon, LoaderCircle, Server, Smartphone, Trash2, Upload, X } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";

import { DRAG_DROP, DRAG_ENTER, DRAG_LEAVE, listen, type Unlisten } from "../../lib/native";
import type { LibraryPhoto } from "../../lib/types";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { openDialogs } from "../ui/modalKeys";
import { useToast } from "../ui/toast";
import { Thumbnail } from "./Thumbnail";
import { useGridWindow } from "./useGridWindow";
import { useLatestRef } from "../../hooks/useLatestRef";
import { useLibrarySession } from "../../hooks/useLibrarySession";
import { usePhotos } from "./usePhotos";

export interface PhotoLibraryPanelProps {
  selectedPhoto: LibraryPhoto | null;
  onPhotoSelect: (photo: LibraryPhoto) => void;
  onPhotoDeleted: (photoId: string) => void;
}

// The shell's drag events over the window, for as long as the panel is shown.
function useWindowDrop(onDrop: (paths: string[]) => void) {
  const [dragOver, setDragOver] = useState(false);
  const drop = useLatestRef(onDrop);
  useEffect(() => {
    let live = true;
    const pending: Promise<Unlisten>[] = [];
    try {
      pending.push(
        listen(DRAG_ENTER, () => live && setDragOver(true)),
        listen(DRAG_LEAVE, () => live && setDragOver(false)),
        listen(DRAG_DROP, ({ payload }) => {
          if (!live) return;
          setDragOver(false);
          const paths = Array.isArray(payload?.paths) ? payload.paths.filter((path): path is string => typeof path === "string") : [];
          drop.current(paths);
        }),
      );
    } catch (error) {
      console.warn("PhotoLibrary: drag and drop is not available:", error);
    }
    return () => {
      live = false;
      for (const unlisten of pending) void unlisten.then((stop) => stop(), () => {});
    };
  }, [drop]);
  return dragOver;
}

export function PhotoLibraryPanel({ selectedPhoto, onPhotoSelect, onPhotoDeleted }: PhotoLibraryPanelProps) {
  const { showInfo, showError } = useToast();
  const { isLoading, refreshPhotos } = usePhotos();
  const { session, placeholders, phone, memoryMode, shown } = useLibrarySession();
  const fileInput = useRef<HTMLInputElement>(null);
  const [photoToRemove, setPhotoToRemove] = useState<LibraryPhoto | null>(null);
  const [removeAllOpen, setRemoveAllOpen] = useState(false);
  const dragOver = useWindowDrop((paths) => void session.dropPaths(paths));

  const addPhotos = async () => {
    if (!(await session.pickWithNativeDialog())) fileInput.current?.click();
  };

  const onFilesChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const files = Array.from(event.target.files ?? []);
    // The same files can be chosen again later.
    event.target.value = "";
    if (files.length > 0) void session.addPageFiles(files);
  };

  const select = (photo: LibraryPhoto) => {
    if (photo.isPlaceholder || photo.id === selectedPhoto?.id) return;
    console.log("PhotoLibrary: Selecting photo", selectedPhoto?.id ?? null, "->", photo.id, photo.name);
    onPhotoSelect(photo);
    void session.recordSelection(photo);
  };

  const removePhoto = async (photo: LibraryPhoto) => {
    setPhotoToRemove(null);
    const outcome = await session.removePhoto(photo);
    if (!outcome.removed) {
      showError("Delete Failed", "Failed to delete photo.");
      return;
    }
    if (outcome.from === "memory") showInfo("Photo Removed", "Photo has been removed from memory.");
    else showInfo("Photo Deleted", "Photo has been removed successfully.");
    onPhotoDeleted(photo.id);
  };

  const removeAll = async () => {
    setRemoveAllOpen(false);
    const selectedId = selectedPhoto?.id ?? null;
    const outcome = await session.removeAllPhotos(selectedId);
    if (!outcome.removed) {
      showError("Delete Failed", `Failed to delete all photos: ${outcome.error}`);
      return;
    }
    if (outcome.from === "memory") showInfo("All Photos Removed", "All photos have been removed from memory.");
    else showInfo("All Photos Deleted", `Successfully deleted ${outcome.count} photos.`);
    if (outcome.selectionGone && selectedId) onPhotoDeleted(selectedId);
  };

  // The Delete key asks to remove the selected photo, as its card's trash button does; not while a
  // dialog is open or while text is being typed.
  const selectedShown = selectedPhoto ? shown.find((photo) => photo.id === selectedPhoto.id) : undefined;
  useEffect(() => {
    if (!selectedShown) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Delete" || event.defaultPrevented || !openDialogs.isEmpty() || isTextEntry(event.target)) return;
      event.preventDefault();
      setPhotoToRemove(selectedShown);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [selectedShown]);

  const cards = [...placeholders, ...shown];
  return (
    <div data-panel="Library" className="relative min-h-full p-3">
      <div className="mb-4 flex gap-2">
        <button
          type="button"
          onClick={() => void addPhotos()}
          className="flex h-10 flex-1 items-center justify-center gap-2 rounded-lg bg-accent text-sm font-medium text-white transition-colors hover:bg-blue-600"
        >
          <FolderOpen aria-hidden size={16} />
          Add Photos
        </button>
        <PhoneButton status={phone.status} onStart={() => void session.startPhoneUpload()} />
        <input ref={fileInput} data-page-file-chooser="" type="file" multiple accept="image/*" className="hidden" onChange={onFilesChosen} />
      </div>

      {memoryMode && (
        <div data-memory-mode="" className="mb-4 rounded-lg border border-red-200 bg-red-50 p-3">
          <p className="text-sm font-medium text-red-700">Database Error - Working in Memory Mode</p>
          <p className="mt-1 text-xs text-gray-500">Photos will not be saved permanently</p>
          <button
            type="button"
            onClick={() => void refreshPhotos()}
            className="mt-2 rounded bg-red-600 px-2 py-1 text-xs font-medium text-white hover:bg-red-700"
          >
            Retry Database
          </button>
        </div>
      )}

      {phone.panelShown && (
        <div data-phone-panel="" className="mb-4 flex flex-col items-center gap-2 rounded-lg bg-page p-3">
          <p className="text-center text-xs text-ink">Scan with your phone to upload photos:</p>
          {phone.qrCode ? (
            <img src={phone.qrCode} alt="QR Code" className="h-32 w-32 rounded border-2 border-gray-300" />
          ) : (
            <div className="flex h-32 w-32 animate-pulse items-center justify-center rounded bg-gray-200 text-xs text-gray-500">Loading...</div>
          )}
          <button
            type="button"
            title="Stop mobile upload"
            aria-label="Stop mobile upload"
            onClick={() => void session.stopPhoneUpload()}
            className="flex h-8 w-8 items-center justify-center rounded-full bg-red-500 text-white hover:bg-red-600"
          >
            <X aria-hidden size={16} />
          </button>
        </div>
      )}

      {isLoading && (
        <div className="flex flex-col items-center gap-2 py-8">
          <LoaderCircle aria-hidden className="h-8 w-8 animate-spin text-accent" />
          <p className="text-sm text-secondary">Loading photos...</p>
        </div>
      )}

      {!isLoading && cards.length > 0 && (
        <PhotoGrid cards={cards} selectedId={selectedPhoto?.id} onSelect={select} onRemove={setPhotoToRemove} />
      )}

      {!isLoading && shown.length === 0 && !phone.panelShown && (
        <div data-empty-library="" className="flex flex-col items-center gap-2 py-8 text-center">
          <ImageIcon aria-hidden size={48} className="text-gray-300" />
          <p className="text-sm font-medium text-secondary">{memoryMode ? "No photos in memory" : "No photos added yet"}</p>
          <p className="text-xs text-secondary">
            {memoryMode ? "Database unavailable - photos will not be saved" : 'Click "Add Photos" or drag & drop photos here'}
          </p>
        </div>
      )}

      {!isLoading && shown.length > 2 && (
        <div className="mt-4 flex justify-center">
          <button
            type="button"
            title="Remove all photos"
            onClick={() => setRemoveAllOpen(true)}
            className="rounded px-2 py-1 text-xs text-secondary transition-colors hover:bg-red-50 hover:text-red-600"
          >
            Remove All
          </button>
        </div>
      )}

      {dragOver && (
        <div
          data-drop-layer=""
          className="pointer-events-none absolute top-16 right-3 bottom-3 left-3 z-10 flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-gray-400 bg-gray-100/30 backdrop-blur-sm"
        >
          <Upload aria-hidden size={64} className="text-accent" />
          <p className="text-sm font-medium text-ink">Drop photos here</p>
          <p className="text-xs text-secondary">Release to add photos</p>
        </div>
      )}

      <ConfirmDialog
        isOpen={photoToRemove !== null}
        type="danger"
        title="Remove Photo"
        message="Are you sure you want to remove this photo?"
        confirmText="Remove"
        cancelText="Cancel"
        onConfirm={() => photoToRemove && void removePhoto(photoToRemove)}
        onCancel={() => setPhotoToRemove(null)}
      />
      <ConfirmDialog
        isOpen={removeAllOpen}
        type="danger"
        title="Remove All Photos"
        message={`Are you sure you want to remove all ${shown.length} photos? This action cannot be undone.`}
        confirmText="Remove All"
        cancelText="Cancel"
        onConfirm={() => void removeAll()}
        onCancel={() => setRemoveAllOpen(false)}
      />
    </div>
  );
}

function isTextEntry(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || target.closest("input, textarea, select") !== null);
}

// The cards of the grid; only the rows near the scrolled view are drawn.
function PhotoGrid({ cards, selectedId, onSelect, onRemove }: { cards: LibraryPhoto[]; selectedId?: string; onSelect: (photo: LibraryPhoto) => void; onRemove: (photo: LibraryPhoto) => void }) {
  const { grid, firstCard, endCard, spaceAbove, spaceBelow } = useGridWindow(cards.length);
  return (
    <div ref={grid} data-photo-grid="" className="grid grid-cols-2 gap-2" style={{ paddingTop: spaceAbove, paddingBottom: spaceBelow }}>
      {cards.slice(firstCard, endCard).map((photo) => (
        <PhotoCard key={photo.id} photo={photo} selected={photo.id === selectedId} onSelect={() => onSelect(photo)} onRemove={() => onRemove(photo)} />
      ))}
    </div>
  );
}

function PhoneButton({ status, onStart }: { status: "idle" | "starting" | "running"; onStart: () => void }) {
  const look = {
    idle: { title: "Upload from phone", className: "bg-green-500 hover:bg-green-600", icon: <Smartphone aria-hidden size={18} /> },
    starting: { title: "Starting server...", className: "bg-gray-400", icon: <LoaderCircle aria-hidden size={18} className="animate-spin" /> },
    running: { title: "Server is running", className: "bg-gray-400", icon: <Server aria-hidden size={18} /> },
  }[status];
  return (
    <button
      type="button"
      title={look.title}
      aria-label={look.title}
      data-phone-status={status}
      disabled={status !== "idle"}
      onClick={onStart}
      className={`flex h-10 w-10 shrink-0 items-center justify-center rounded-lg text-white transition-colors disabled:cursor-not-allowed ${look.className}`}
    >
      {look.icon}
    </button>
  );
}

function PhotoCard({ photo, selected, onSelect, onRemove }: { photo: LibraryPhoto; selected: boolean; onSelect: () => void; onRemove: () => void }) {
  const placeholder = photo.isPlaceholder === true;
  return (
    <div
      role="button"
      tabIndex={0}
      data-photo-card={photo.id}
      data-photo-name={photo.name}
      aria-pressed={selected}
      title={photo.name}
      onClick={onSelect}
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") onSelect();
      }}
      className={`group relative aspect-square cursor-pointer overflow-hidden rounded-lg border-2 bg-page transition-all duration-200 hover:scale-105 active:scale-95 ${
        selected ? "border-accent shadow-lg" : "border-transparent hover:shadow-md"
      }`}
    >
      <Thumbnail photo={photo} alt={photo.name} isPlaceholder={placeholder} />
      {!placeholder && (
        <button
          type="button"
          title="Remove photo"
          aria-label="Remove photo"
          onClick={(event) => {
            event.stopPropagation();
            onRemove();
          }}
          className="absolute top-1 right-1 hidden h-6 w-6 items-center justify-center rounded-full bg-red-500 text-white group-hover:flex hover:bg-red-600"
        >
          <Trash2 aria-hidden size={12} />
        </button>
      )}
    </div>
  );
}
