// The editor's image work as the image worker serves it, off the page's thread: the photo's edits
// replayed on its unedited pixels (what the canvas shows), and the enhancement's decisions measured
// on the piece the edits show. The very functions the print runs, on the pixels the page sends.
import { matSource, measureEnhancement, replayEdits } from "../composition/composePage";
import type { OpenCV } from "../imaging/opencv";
import { errorReply, rawImageMat, rawImageOfMat, type RawImage, type WorkerReply } from "../imaging/workerProtocol";
import type { OperationState } from "../types";

export interface EditorRequest {
  type: "replay" | "measure";
  id: string;
  data: { src: RawImage; edits: OperationState };
}

export function serveEditorRequest(cv: OpenCV | undefined, { type, id, data }: EditorRequest): WorkerReply {
  try {
    if (!cv) throw new Error("Image Library is not loaded in worker");
    const base = rawImageMat(cv, data?.src);
    try {
      const source = matSource(cv, base);
      if (type === "measure") return { type: "success", data: measureEnhancement(cv, source, data.edits), id };
      const edited = replayEdits(cv, source, data.edits);
      try {
        return { type: "success", data: rawImageOfMat(cv, edited), id };
      } finally {
        edited.delete();
      }
    } finally {
      base.delete();
    }
  } catch (error) {
    return errorReply(id, error);
  }
}
