// The bar above the canvas: the zoom choice and the editor's four actions.
import { Crop, LoaderCircle, RotateCcw, SlidersHorizontal, Sparkles } from "lucide-react";
import type { ReactNode } from "react";

import { ZOOM_CHOICES, type Zoom } from "../../lib/geometry/stage";
import { Select } from "../ui/select";

const ZOOM_OPTIONS = ZOOM_CHOICES.map((zoom) => ({ value: zoom, label: zoom }));

interface CanvasToolbarProps {
  zoom: Zoom;
  onZoomChange: (zoom: Zoom) => void;
  hasPhoto: boolean;
  // The editor loads or enhances the photo: the actions wait.
  isProcessing: boolean;
  // The editor only draws the photo's edits: a click is taken and carried out when it is done, and
  // `isWaiting` while one is held.
  isDrawing: boolean;
  isWaiting: boolean;
  isEnhancing: boolean;
  isAutoEnhanced: boolean;
  onCrop: () => void;
  onEnhance: () => void;
  onAdjust: () => void;
  onReset: () => void;
}

interface ToolButtonProps {
  children: ReactNode;
  title: string;
  disabled: boolean;
  onClick: () => void;
  active?: boolean;
  busy: boolean;
}

function ToolButton({ children, title, disabled, onClick, active = false, busy }: ToolButtonProps) {
  return (
    <button
      type="button"
      title={title}
      disabled={disabled}
      onClick={onClick}
      className={`flex h-9 items-center gap-1.5 rounded-md border px-3 text-sm font-medium transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${busy ? "cursor-progress" : ""} ${
        active ? "border-accent bg-blue-50 text-accent" : "border-control bg-white text-ink hover:bg-gray-50"
      }`}
    >
      {children}
    </button>
  );
}

export function CanvasToolbar(props: CanvasToolbarProps) {
  const { zoom, onZoomChange, hasPhoto, isProcessing, isDrawing, isWaiting, isEnhancing, isAutoEnhanced, onCrop, onEnhance, onAdjust, onReset } = props;
  const idle = hasPhoto && !isProcessing;
  const calm = idle && !isEnhancing;
  const enhanceTitle = !hasPhoto
    ? "No photo selected"
    : isEnhancing
      ? "Enhancing image..."
      : isAutoEnhanced
        ? "Restore original image"
        : "Intelligently enhance image for optimal print quality";
  return (
    <div data-canvas-toolbar="" aria-busy={isDrawing} className="flex h-14 shrink-0 items-center gap-2 border-b border-divider bg-white px-4">
      <div className="w-20">
        <Select options={ZOOM_OPTIONS} value={zoom} onChange={(value) => onZoomChange(value as Zoom)} placeholder="Select Zoom" height="sm" aria-label="Zoom" />
      </div>
      <div className="mx-1 h-6 w-px bg-divider" />
      <ToolButton title="Crop & Rotate" disabled={!idle} onClick={onCrop} busy={isDrawing}>
        <Crop aria-hidden className="h-4 w-4" />
        Crop &amp; Rotate
      </ToolButton>
      <ToolButton title={enhanceTitle} disabled={!calm} onClick={onEnhance} active={isAutoEnhanced} busy={isDrawing}>
        <Sparkles aria-hidden className="h-4 w-4" />
        {isEnhancing ? "Enhancing..." : isAutoEnhanced ? "Restore" : "Auto Enhance"}
      </ToolButton>
      <ToolButton title="Adjust brightness, contrast, and saturation" disabled={!calm} onClick={onAdjust} busy={isDrawing}>
        <SlidersHorizontal aria-hidden className="h-4 w-4" />
        Adjustments
      </ToolButton>
      <ToolButton title="Reset photo to original state and clear all adjustments" disabled={!calm} onClick={onReset} busy={isDrawing}>
        <RotateCcw aria-hidden className="h-4 w-4" />
        Reset
      </ToolButton>
      {isWaiting && (
        <span data-toolbar-waiting="" role="status" className="flex items-center gap-1.5 text-xs text-secondary">
          <LoaderCircle aria-hidden className="h-3.5 w-3.5 animate-spin" />
          Showing the edits first...
        </span>
      )}
    </div>
  );
}
