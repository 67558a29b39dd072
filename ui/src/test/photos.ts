// Photo records as the native side answers them, for tests.
import type { PhotoRecord } from "../lib/types";

export const photoRecord = (id: string, name = `${id}.jpg`): PhotoRecord => ({
  id,
  original_name: name,
  file_path: `/photos/${id}.jpg`,
  thumbnail_path: `/photos/${id}_thumb.jpg`,
  file_size: 100,
  upload_time: "2024-01-01T00:00:00Z",
  last_selected_time: null,
  print_count: 0,
  last_print_time: null,
  print_score: null,
  width: 40,
  height: 30,
  format: "jpg",
});

export const photoLibrary = (...records: PhotoRecord[]) => ({ photos: records, total_count: records.length, total_size: 0 });
