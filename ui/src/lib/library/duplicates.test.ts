import { describe, expect, it, vi } from "vitest";

import type { LibraryPhoto } from "../types";
import { base64Bytes, sha256Hex, withoutDuplicates } from "./duplicates";
import { fileNameOf } from "./photoIntake";

const bytes = (text: string) => new TextEncoder().encode(text);

// Shown photos by name, each with its bytes and its recorded size (0: unknown, as for a placeholder).
function library(...photos: [name: string, content: string, size?: number][]) {
  const content = new Map<string, string>();
  const shown = photos.map(([name, text, size], index) => {
    content.set(`s${index}`, text);
    return { id: `s${index}`, name, file_size: size ?? bytes(text).length } as LibraryPhoto;
  });
  const readShown = vi.fn(async (photo: LibraryPhoto) => {
    const text = content.get(photo.id);
    if (text === undefined) throw new Error("gone");
    return bytes(text);
  });
  return { shown, readShown };
}

async function split(paths: string[], incoming: Record<string, string>, ...photos: [string, string, number?][]) {
  const { shown, readShown } = library(...photos);
  const readIncoming = vi.fn(async (path: string) => {
    if (!(path in incoming)) throw new Error("cannot read");
    return bytes(incoming[path]);
  });
  const result = await withoutDuplicates(paths, fileNameOf, shown, { incoming: readIncoming, shown: readShown });
  return { ...result, readIncoming, readShown };
}

describe("which incoming photos are already in the library", () => {
  it.each<[string, string[], Record<string, string>, [string, string, number?][], string[]]>([
    ["a different photo of the same name is kept (two phones' IMG_0001.jpg)", ["/a/IMG_0001.jpg"], { "/a/IMG_0001.jpg": "phone two" }, [["IMG_0001.jpg", "phone one"]], []],
    ["the same bytes under the same name, in any case, are a copy", ["/a/img_0001.JPG"], { "/a/img_0001.JPG": "phone one" }, [["IMG_0001.jpg", "phone one"]], ["/a/img_0001.JPG"]],
    ["the same size but other bytes are kept", ["/a/IMG_0001.jpg"], { "/a/IMG_0001.jpg": "phone 1!!" }, [["IMG_0001.jpg", "phone one"]], []],
    ["the same bytes under another name are kept", ["/a/copy.jpg"], { "/a/copy.jpg": "phone one" }, [["IMG_0001.jpg", "phone one"]], []],
    ["a copy of the second of two namesakes is found", ["/a/IMG_0001.jpg"], { "/a/IMG_0001.jpg": "phone two" }, [["IMG_0001.jpg", "phone one"], ["img_0001.jpg", "phone two"]], ["/a/IMG_0001.jpg"]],
    ["an incoming photo that cannot be read is kept (its import says why)", ["/a/IMG_0001.jpg"], {}, [["IMG_0001.jpg", "phone one"]], []],
    ["a shown photo whose file is gone is not a copy", ["/a/IMG_0001.jpg"], { "/a/IMG_0001.jpg": "phone one" }, [["other.jpg", "x"]], []],
  ])("%s", async (_, paths, incoming, photos, skipped) => {
    const result = await split(paths, incoming, ...photos);
    expect(result.skipped).toEqual(skipped);
    expect(result.kept).toEqual(paths.filter((path) => !skipped.includes(path)));
  });

  it("reads nothing for names that match no photo, and no stored file whose recorded size differs", async () => {
    const result = await split(["/a/new.jpg", "/a/IMG_0001.jpg"], { "/a/new.jpg": "new", "/a/IMG_0001.jpg": "a longer photo" }, ["IMG_0001.jpg", "short"]);
    expect(result.kept).toEqual(["/a/new.jpg", "/a/IMG_0001.jpg"]);
    expect(result.readIncoming.mock.calls).toEqual([["/a/IMG_0001.jpg"]]);
    expect(result.readShown).not.toHaveBeenCalled();
  });

  it("keeps the order of what it keeps", async () => {
    const incoming = { "/1/a.jpg": "A", "/2/b.jpg": "B", "/3/c.jpg": "C" };
    const result = await split(Object.keys(incoming), incoming, ["b.jpg", "B"]);
    expect(result).toMatchObject({ kept: ["/1/a.jpg", "/3/c.jpg"], skipped: ["/2/b.jpg"] });
  });
});

describe("hashing", () => {
  it("gives SHA-256 in hexadecimal of the Base64 text's bytes", async () => {
    expect(await sha256Hex(base64Bytes(btoa("abc")))).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});
