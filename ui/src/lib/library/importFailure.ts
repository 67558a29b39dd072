// What the operator is told when a photo does not enter the library: the file's name and the
// reason in plain words, never a decoder's message.

// The prefixes the native side puts before the cause.
const PREFIXES = [/^Failed to (import|upload) photo: /, /^Image processing error: /, /^IO error: /];

const READABLE_FORMATS = "JPEG, PNG, GIF, WebP, TIFF, HEIF or BMP";

const PLAIN_REASONS: readonly [RegExp, (match: RegExpMatchArray) => string][] = [
  [/^Database error: (.*)$/, ([, cause]) => `the library could not store it (${cause})`],
  [/^Invalid image data$/, () => "the photo's data did not arrive whole"],
  [/^No such file or directory$/i, () => "the file no longer exists"],
  [/^Permission denied$/i, () => "the file may not be read (permission denied)"],
  [/^Is a directory$/i, () => "it is a folder, not a file"],
  [/^Not a regular file$/, () => "it is not a regular file"],
  [/^File too large/, () => "the file is larger than 256 MiB, the most the station reads"],
  [/not in a known format|not a known file format|is not an image/i, () => `it is not a photo the station can read (${READABLE_FORMATS})`],
  [
    /^The image is too large: (\d+)x(\d+) pixels/,
    ([, width, height]) => `the photo is too large: ${width} × ${height} pixels, more than the 268,435,456 (16384 × 16384) the station takes`,
  ],
  [
    /^The (GIF|interlaced PNG|progressive JPEG|HEIF image) is too large: (\d+)x(\d+) pixels/,
    ([, kind, width, height]) => `the ${kind} is too large: its decoder holds all ${width} × ${height} pixels at once, more than the 512 MiB the station gives it`,
  ],
  [/^(VipsJpeg|jpegload)/i, () => "the JPEG file is damaged or incomplete"],
  [/^Vips|^\w+load:|^\w+2vips:/i, () => "the file is damaged or incomplete"],
];

// The reason in plain words, from the command's error text.
export function plainImportReason(error: string): string {
  let cause = error.trim();
  for (const prefix of PREFIXES) cause = cause.replace(prefix, "");
  for (const [pattern, words] of PLAIN_REASONS) {
    const match = cause.match(pattern);
    if (match) return words(match);
  }
  return cause || "the reason is not known";
}

export const importFailureMessage = (fileName: string, error: string): string => `"${fileName}" could not be added: ${plainImportReason(error)}.`;
