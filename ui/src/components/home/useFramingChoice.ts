// The frame and mat chosen on the Preview tab, as storage holds them; a choice that would leave the
// photo no window is refused, and the operator told how wide the mat may be.
import { useCallback, useState } from "react";

import { MM_PER_INCH } from "../../lib/geometry/units";
import type { Framing } from "../../lib/preview/framing";
import { matWindowRefusal } from "../../lib/preview/matWindow";
import { SettingsStorage, startingFrameSize, startingMat } from "../../lib/settingsStorage";
import type { FrameSize, MatBoard } from "../../lib/types";
import type { UpdatePrintSettings } from "./usePrintSettings";

// The frame and mat chosen last time, as storage holds them.
function startingFraming(): Framing {
  const frameSize = startingFrameSize();
  const mat = startingMat();
  return { frameSize, matBoard: mat.board, matWidth: mat.width };
}

export function useFramingChoice(showError: (title: string, message: string) => void, updatePrintSettings: UpdatePrintSettings) {
  const [framing, setFraming] = useState<Framing>(startingFraming);

  const refusedMat = useCallback(
    (candidate: Framing) => {
      const refusal = matWindowRefusal(candidate);
      if (refusal) showError("Mat Too Wide", refusal);
      return refusal !== null;
    },
    [showError],
  );

  const handleFrameSizeChange = useCallback(
    (frame: FrameSize) => {
      if (refusedMat({ ...framing, frameSize: frame })) return;
      console.log("HomePage: Frame Size changed", frame.name, `${frame.width_mm} x ${frame.height_mm} mm`);
      setFraming((now) => ({ ...now, frameSize: frame }));
      SettingsStorage.saveFrameSize(frame);
    },
    [framing, refusedMat],
  );

  const handleMatBoardChange = useCallback(
    (board: MatBoard | null, width: number | null) => {
      const inches = typeof width === "number" && Number.isFinite(width) && width >= 0 ? width : 0;
      if (refusedMat({ ...framing, matBoard: board, matWidth: inches })) return;
      console.log("HomePage: Mat Board changed", board?.name ?? "None", inches);
      setFraming((now) => ({ ...now, matBoard: board, matWidth: inches }));
      SettingsStorage.saveMatBoard(board);
      SettingsStorage.saveMatWidth(inches);
      updatePrintSettings((now) => ({ ...now, border_mm: inches * MM_PER_INCH }));
    },
    [framing, refusedMat, updatePrintSettings],
  );

  return { framing, handleFrameSizeChange, handleMatBoardChange };
}
