// The Preview tab's panel: the frame size, the mat board and the mat width.
import { Plus } from "lucide-react";
import { useEffect, useState } from "react";

import { safeInvoke } from "../../lib/native";
import {
  BUILTIN_FRAME_SIZES,
  BUILTIN_MAT_BOARDS,
  STANDARD_MAT_WIDTHS,
  fractionText,
  frameDrawing,
  frameTooltip,
  matWidthForBoard,
  toFrameSize,
  toMatBoard,
  withCatalogue,
  type Rect,
} from "../../lib/preview/catalogue";
import type { Framing } from "../../lib/preview/framing";
import { readsAsPaperView } from "../../lib/preview/reservedNames";
import type { FrameSize, MatBoard } from "../../lib/types";
import { FrameSizeManager } from "./FrameSizeManager";
import { MatBoardManager } from "./MatBoardManager";

export interface PreviewPanelProps {
  framing: Framing;
  onFrameSizeChange: (frame: FrameSize) => void;
  // A board or none, with a width in inches or none.
  onMatBoardChange: (board: MatBoard | null, width: number | null) => void;
}

// A catalogue read once while the panel is shown: the built-ins at once, the operator's own
// entries after them once they arrive.
function useCatalogue<T extends { name: string }, R>(builtIns: readonly T[], load: () => Promise<R[]>, convert: (record: R) => T, failure: string, reserved?: (name: string) => boolean) {
  const [list, setList] = useState<{ entries: T[]; loading: boolean; failed: unknown }>({ entries: [...builtIns], loading: true, failed: null });
  useEffect(() => {
    let live = true;
    load()
      .then((records) => live && setList({ entries: withCatalogue(builtIns, (Array.isArray(records) ? records : []).map(convert), reserved), loading: false, failed: null }))
      .catch((error) => {
        console.error(failure, error);
        if (live) setList({ entries: [...builtIns], loading: false, failed: error });
      });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- loaded once per showing of the panel
  }, []);
  return list;
}

const tileClass = (selected: boolean) =>
  `flex flex-col items-center gap-1 rounded-lg border p-2 transition-colors ${
    selected ? "border-accent bg-blue-50" : "border-control bg-white hover:bg-gray-50"
  }`;

export function PreviewPanel({ framing, onFrameSizeChange, onMatBoardChange }: PreviewPanelProps) {
  const [frameManagerOpen, setFrameManagerOpen] = useState(false);
  const [matManagerOpen, setMatManagerOpen] = useState(false);
  return (
    <div data-panel="Preview" className="p-3">
      <SectionHeading title="Frame Size" addTitle="Manage Frame Sizes" onAdd={() => setFrameManagerOpen(true)} />
      <FrameSizeSelector selectedFrameSize={framing.frameSize} onFrameSizeChange={onFrameSizeChange} />
      <div aria-hidden className="my-6 h-px bg-divider" />
      <SectionHeading title="Mat Board" addTitle="Manage Mat Boards" onAdd={() => setMatManagerOpen(true)} />
      <MatBoardSelector selectedMatBoard={framing.matBoard} selectedMatWidth={framing.matWidth} onMatBoardChange={onMatBoardChange} />
      <FrameSizeManager isOpen={frameManagerOpen} onClose={() => setFrameManagerOpen(false)} />
      <MatBoardManager isOpen={matManagerOpen} onClose={() => setMatManagerOpen(false)} />
    </div>
  );
}

function SectionHeading({ title, addTitle, onAdd }: { title: string; addTitle: string; onAdd: () => void }) {
  return (
    <div className="mb-3 flex items-center justify-between">
      <h3 className="text-sm font-semibold text-ink">{title}</h3>
      <button type="button" title={addTitle} aria-label={addTitle} onClick={onAdd} className="rounded p-1 text-accent hover:bg-blue-50">
        <Plus aria-hidden size={14} />
      </button>
    </div>
  );
}

const loadFrameSizes = () => safeInvoke("get_all_frame_sizes");
const loadMatBoards = () => safeInvoke("get_all_mat_boards");

function FrameSizeSelector({ selectedFrameSize, onFrameSizeChange }: { selectedFrameSize: FrameSize; onFrameSizeChange: (frame: FrameSize) => void }) {
  const { entries, loading, failed } = useCatalogue(BUILTIN_FRAME_SIZES, loadFrameSizes, toFrameSize, "Failed to load frame sizes:", readsAsPaperView);
  if (failed) console.warn("Frame size loading error:", failed);
  if (loading) return <p className="py-2 text-xs text-secondary">Loading frame sizes...</p>;
  return (
    <div data-frame-grid="" className="grid grid-cols-2 gap-2">
      {entries.map((frame) => {
        const selected = frame.name === selectedFrameSize.name;
        return (
          <button
            key={frame.name}
            type="button"
            title={frameTooltip(frame)}
            aria-pressed={selected}
            data-frame-tile={frame.name}
            onClick={() => onFrameSizeChange(frame)}
            className={tileClass(selected)}
          >
            <FrameDrawing widthInches={frame.width_inches} heightInches={frame.height_inches} selected={selected} />
            <span className="text-center text-xs font-medium text-ink">{frame.name}</span>
          </button>
        );
      })}
    </div>
  );
}

const roundedRect = (rect: Rect) => ({ x: rect.x, y: rect.y, width: rect.width, height: rect.height, rx: rect.radius });

function FrameDrawing({ widthInches, heightInches, selected }: { widthInches: number; heightInches: number; selected: boolean }) {
  const drawing = frameDrawing(widthInches, heightInches, selected);
  return (
    <svg aria-hidden data-frame-drawing="" viewBox={`0 0 ${drawing.viewBox.width} ${drawing.viewBox.height}`} preserveAspectRatio="xMidYMid meet" className="h-[60px] w-full">
      <rect {...roundedRect(drawing.outline)} fill="none" stroke={drawing.line} strokeWidth={1.5} />
      <rect {...roundedRect(drawing.inner)} fill="none" stroke={drawing.line} strokeWidth={1} />
      <rect {...roundedRect(drawing.fill)} fill={drawing.fillColour} stroke="none" />
    </svg>
  );
}

interface MatBoardSelectorProps {
  selectedMatBoard: MatBoard | null;
  selectedMatWidth: number;
  onMatBoardChange: (board: MatBoard | null, width: number | null) => void;
}

function MatBoardSelector({ selectedMatBoard, selectedMatWidth, onMatBoardChange }: MatBoardSelectorProps) {
  const { entries, loading, failed } = useCatalogue(BUILTIN_MAT_BOARDS, loadMatBoards, toMatBoard, "Failed to load mat boards:");
  if (failed) console.warn("Mat board loading error:", failed);
  if (loading) return <p className="py-2 text-xs text-secondary">Loading mat boards...</p>;

  const choose = (board: MatBoard | null) => {
    if (!board) onMatBoardChange(null, null);
    else if (board.name !== selectedMatBoard?.name) onMatBoardChange(board, matWidthForBoard(board, selectedMatWidth));
  };
  const widths = selectedMatBoard ? selectedMatBoard.available_widths : STANDARD_MAT_WIDTHS;
  return (
    <>
      <div data-mat-grid="" className="grid grid-cols-3 gap-2">
        <button type="button" title="No mat board" aria-pressed={!selectedMatBoard} data-mat-tile="None" onClick={() => choose(null)} className={tileClass(!selectedMatBoard)}>
          <svg aria-hidden viewBox="0 0 40 32" preserveAspectRatio="none" className="h-8 w-full rounded border border-gray-300 bg-white">
            <line x1="0" y1="32" x2="40" y2="0" stroke="#9ca3af" strokeWidth="1" />
          </svg>
          <span className="text-xs font-medium text-ink">None</span>
        </button>
        {entries.map((board) => {
          const selected = board.name === selectedMatBoard?.name;
          return (
            <button
              key={board.name}
              type="button"
              title={`${board.name} mat board`}
              aria-pressed={selected}
              data-mat-tile={board.name}
              onClick={() => choose(board)}
              className={tileClass(selected)}
            >
              <span className="relative block h-8 w-full rounded border border-gray-300" style={{ backgroundColor: board.color }}>
                <span className="absolute inset-2 border border-gray-400 bg-white" />
              </span>
              <span className="truncate text-xs font-medium text-ink">{board.name}</span>
            </button>
          );
        })}
      </div>
      <div className="mt-3 border-t border-divider pt-3">
        <h4 className="mb-2 text-xs font-medium text-secondary">Mat Width</h4>
        <div data-mat-widths="" className="grid grid-cols-4 gap-1">
          {widths.map((width) => {
            const label = `${fractionText(width)}"`;
            const selected = selectedMatBoard !== null && width === selectedMatWidth;
            return (
              <button
                key={width}
                type="button"
                disabled={!selectedMatBoard}
                title={selectedMatBoard ? `${label} mat width` : "Select a Mat Board first"}
                aria-pressed={selected}
                data-mat-width={width}
                onClick={() => selectedMatBoard && onMatBoardChange(selectedMatBoard, width)}
                className={`rounded border px-1 py-1 text-xs transition-colors ${
                  !selectedMatBoard
                    ? "cursor-not-allowed border-gray-200 bg-gray-100 text-gray-400"
                    : selected
                      ? "border-accent bg-blue-50 text-accent"
                      : "border-control bg-white text-ink hover:bg-gray-50"
                }`}
              >
                {label}
              </button>
            );
          })}
        </div>
      </div>
    </>
  );
}
