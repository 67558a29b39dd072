// The drawing itself, in three konva layers on a white card: the white ground, the photo (which
// can be dragged and snaps back so that its window stays covered), and the mat with its bevel or,
// on the Print tab, the red corner marks. Every size and position comes from the pure geometry.
import type Konva from "konva";
import { Group, Image as KonvaImage, Layer, Line, Rect, Stage } from "react-konva";

import { bevelStrips, matBands, snapIntoWindow, type PhotoPlacement, type StageRect } from "../../lib/geometry/layout";
import { MARK_COLOUR, type Point, type Size, type StagePixels } from "../../lib/geometry/units";

interface StageDrawing {
  stage: Size<StagePixels>;
  // Where the photo shows: the mat's opening, the printed photo on the paper, or the whole stage.
  window: StageRect;
  image: HTMLImageElement | null;
  placement: PhotoPlacement | null;
  // Where the photo was left by a drag, until the next layout.
  dragged: Point<number> | null;
  clipToWindow: boolean;
  mat: { colour: string; width: StagePixels } | null;
  marks: StageRect[];
  // The edits the image shows (empty for the photo's own image), for those who check the drawing.
  shownEdits: string;
}

interface CanvasStageProps extends StageDrawing {
  onDragged: (position: Point<number>) => void;
  visible: boolean;
}

export function CanvasStage({ stage, window, image, placement, dragged, clipToWindow, mat, marks, shownEdits, onDragged, visible }: CanvasStageProps) {
  const { width: W, height: H } = stage;
  const at = dragged ?? placement;

  const snapBack = (event: Konva.KonvaEventObject<DragEvent>) => {
    if (!placement) return;
    const node = event.target;
    const snapped = snapIntoWindow(node.position(), placement, window);
    // The node is moved here too: the props may not change when it snaps back to where it was.
    node.position(snapped);
    onDragged(snapped);
  };

  return (
    <div
      data-canvas-stage=""
      data-window={[window.x, window.y, window.width, window.height].join(",")}
      data-edits={shownEdits}
      className="bg-white shadow-lg transition-opacity duration-300"
      style={{ width: W, height: H, opacity: visible ? 1 : 0 }}
    >
      <Stage width={W} height={H}>
        <Layer listening={false}>
          <Rect x={0} y={0} width={W} height={H} fill="#ffffff" />
        </Layer>
        <Layer>
          {image && placement && at && (
            <Group {...(clipToWindow ? { clipX: window.x, clipY: window.y, clipWidth: window.width, clipHeight: window.height } : {})}>
              <KonvaImage
                name="photo"
                image={image}
                x={at.x}
                y={at.y}
                width={placement.width}
                height={placement.height}
                draggable
                onDragEnd={snapBack}
              />
            </Group>
          )}
        </Layer>
        <Layer listening={false}>
          {mat && mat.width > 0 && (
            <>
              {matBands(stage, mat.width).map((band, i) => (
                <Rect key={`band-${i}`} {...band} fill={mat.colour} />
              ))}
              <Rect x={mat.width} y={mat.width} width={W - 2 * mat.width} height={H - 2 * mat.width} stroke={mat.colour} strokeWidth={2} />
              {bevelStrips(stage, mat.width).map((strip) => (
                <Line key={strip.side} points={strip.points} closed fill={strip.fill} />
              ))}
            </>
          )}
          {marks.map((bar, i) => (
            <Rect key={`mark-${i}`} {...bar} fill={MARK_COLOUR} />
          ))}
        </Layer>
      </Stage>
    </div>
  );
}
