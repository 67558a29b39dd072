// The Library tab's panel: the photo library and the ways of adding photos.
import type { LibraryPhoto } from "../../lib/types";
import { PanelPlaceholder } from "../PanelPlaceholder";

export interface PhotoLibraryPanelProps {
  selectedPhoto: LibraryPhoto | null;
  onPhotoSelect: (photo: LibraryPhoto) => void;
  onPhotoDeleted: (photoId: string) => void;
}

export function PhotoLibraryPanel(_props: PhotoLibraryPanelProps) {
  return <PanelPlaceholder name="Library" />;
}
