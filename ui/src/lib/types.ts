// The records the page exchanges with the native side, and the page's own records built on them.
// Native records keep their snake-case keys exactly as the native side writes and reads them.

// --- Records the native side answers -------------------------------------------------------

export interface PhotoRecord {
  id: string;
  original_name: string;
  file_path: string;
  thumbnail_path: string;
  file_size: number;
  upload_time: string;
  last_selected_time: string | null;
  print_count: number;
  last_print_time: string | null;
  print_score: number | null;
  width: number | null;
  height: number | null;
  format: string;
}

export interface PhotoLibraryRecord {
  photos: PhotoRecord[];
  total_count: number;
  total_size: number;
}

// A catalogue's frame size: the page's frame size with the catalogue's own keys.
export interface FrameSizeRecord extends FrameSize {
  id: string;
  created_at: string;
  is_custom: boolean;
}

// A catalogue's mat board: the page's mat board with the catalogue's own keys.
export interface MatBoardRecord extends MatBoard {
  id: string;
  created_at: string;
  is_custom: boolean;
}

export interface PrinterInfo {
  name: string;
  status: string;
  is_default: boolean;
  driver_name: string;
  port_name: string;
  location: string;
  comment: string;
  // The print system's words on the printer's state, such as why it takes no jobs; "" when none.
  status_message: string;
}

export interface UploadedFile {
  id: string;
  filename: string;
  file_path: string;
  upload_time: string;
}

// Payloads of the upload server's events, their fields in the order the native side sends them.
export interface FileUploadStartedEvent {
  file_id: string;
  file_path: string;
  filename: string;
  start_time: string;
}

export interface FileUploadedEvent {
  file_id: string;
  file_path: string;
  filename: string;
  upload_time: string;
}

// An announced file that will not arrive: refused by the server, or cut off on its way.
export interface FileUploadFailedEvent {
  file_id: string;
  file_path: string;
  filename: string;
  reason: string;
}

// --- Records the native side reads ------------------------------------------------------------

export interface PhotoUploadRequest {
  original_name: string;
  data: string;
  format: string;
}

export interface PrintRecordRequest {
  photo_id: string;
  score?: number;
}

export interface FrameSizeCreateRequest {
  name: string;
  width_inches: number;
  height_inches: number;
  description: string;
}

export interface FrameSizeUpdateRequest extends FrameSizeCreateRequest {
  id: string;
}

export interface MatBoardCreateRequest {
  name: string;
  color: string;
  thickness_mm: number;
  available_widths: number[];
}

export interface MatBoardUpdateRequest extends MatBoardCreateRequest {
  id: string;
}

// How the photo meets the size it is printed at: covering it, within it, or stretched to it.
export type FitMode = "Fill" | "Fit" | "Stretch";
// Which way up the paper is: its longer side upright, or across.
export type Orientation = "Portrait" | "Landscape";
// The colour model a print is sent in; the page always sends "RGB" and neither side reads it.
type ColorMode = "RGB";

// The settings of one print job. Optional keys are left out when they have no value.
export interface PrintSettings {
  printer_name: string;
  paper_width_mm: number;
  paper_height_mm: number;
  photo_width_mm?: number;
  photo_height_mm?: number;
  border_mm: number;
  color_mode: ColorMode;
  orientation: Orientation;
  fit_mode: FitMode;
  brightness: number;
  contrast: number;
  saturation: number;
  dpi?: number;
  printer_dpi_x?: number;
  printer_dpi_y?: number;
  printer_icc_path?: string;
}

// --- The page's own records ----------------------------------------------------------------------

// A picture-frame size as the page keeps it: a catalogue record reduced to these six keys.
export interface FrameSize {
  name: string;
  width_inches: number;
  height_inches: number;
  width_mm: number;
  height_mm: number;
  description: string;
}

// A mat board as the page keeps it: a catalogue record reduced to these four keys.
export interface MatBoard {
  name: string;
  color: string;
  thickness_mm: number;
  available_widths: number[];
}

export interface Adjustments {
  brightness: number;
  contrast: number;
  saturation: number;
}

// The crop the editor made: fractions (0..1) of the image shown in the crop dialog, the turn in
// degrees clockwise as displayed, and whether the result counts as landscape.
export interface CropRect {
  x: number;
  y: number;
  width: number;
  height: number;
  rotate: number;
  rotated: boolean;
}

// What the automatic enhancement decided for one image: the figures its steps apply. Measured once
// when the operator enhances and kept with the photo's edits, so that the canvas (from the
// thumbnail) and the print (from the stored photo) apply the very same enhancement.
export interface EnhancementRecord {
  // v x gain + offset on every colour value.
  gain: number;
  offset: number;
  // The factor on the HSV saturation, or none.
  saturationFactor: number | null;
  sharpen: boolean;
  denoise: boolean;
  // The one minimum and maximum (over all values and channels of the mid-tones, the others counted
  // as 0) that the mid-tones are stretched from to 10..245, or none.
  normaliseFrom: { low: number; high: number } | null;
}

// The editor's record of one photo's edits, replayed when the photo is printed.
export interface OperationState {
  adjustments: Adjustments;
  rotation: number;
  autoEnhance: boolean;
  // What the enhancement decided when the operator switched it on (absent in older records).
  enhancement?: EnhancementRecord;
  cropRect?: CropRect;
}

// One photo of the library as the page holds it: the stored record, its original name as `name`,
// with the images and edits of the page.
export interface LibraryPhoto extends Omit<PhotoRecord, "original_name"> {
  name: string;
  dataUrl: string;
  originalDataUrl: string;
  thumbnailDataUrl: string;
  operationState: OperationState;
  isPlaceholder?: boolean;
}

// The canvas's frame window in millimetres; its inner size becomes the printed photo size.
export interface Viewport {
  innerX_mm: number;
  innerY_mm: number;
  innerWidth_mm: number;
  innerHeight_mm: number;
  imageScale: number;
  offsetX_mm?: number;
  offsetY_mm?: number;
}

export function freshOperationState(): OperationState {
  return { adjustments: { brightness: 0, contrast: 0, saturation: 0 }, rotation: 0, autoEnhance: false };
}
