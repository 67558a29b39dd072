// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";

import { installBridge, removeBridge } from "../test/bridge";
import { DRAG_DROP, UPLOAD_FAILED_EVENT, listen } from "./native";

afterEach(removeBridge);

describe("listen", () => {
  it("hands each event's payload to the handlers of that name until they stop", async () => {
    const bridge = installBridge();
    const heard: string[] = [];
    const stopDrops = await listen(DRAG_DROP, ({ payload }) => heard.push(...payload.paths));
    await listen(UPLOAD_FAILED_EVENT, ({ payload }) => heard.push(`${payload.filename}: ${payload.reason}`));
    bridge.emit(DRAG_DROP, { paths: ["/d/a.jpg", "/d/b.png"], position: { x: 3, y: 4 } });
    bridge.emit(UPLOAD_FAILED_EVENT, { file_id: "f1", filename: "c.jpg", file_path: "/up/f1.jpg", reason: "the file is empty" });
    stopDrops();
    bridge.emit(DRAG_DROP, { paths: ["/d/late.jpg"], position: { x: 0, y: 0 } });
    expect(heard).toEqual(["/d/a.jpg", "/d/b.png", "c.jpg: the file is empty"]);
  });

  // The compiler holds this one (the build type-checks the tests too): each marked line must fail.
  it("takes only the native side's event names, each with its own payload", () => {
    const nameKnownAtRunTime: string = "file-uploaded";
    const neverRun = () => {
      // @ts-expect-error: no event has this name
      void listen("file-upload-finished", () => {});
      // @ts-expect-error: the drop event's name is not a bare word
      void listen("drag-drop", () => {});
      // @ts-expect-error: a name only known at run time is not enough
      void listen(nameKnownAtRunTime, () => {});
      // @ts-expect-error: a drop carries paths, not a refusal's reason
      void listen(DRAG_DROP, ({ payload }) => payload.reason);
    };
    expect(neverRun).toBeTypeOf("function");
  });
});
