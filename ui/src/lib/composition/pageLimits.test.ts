import { describe, expect, it } from "vitest";

import { pagePixelSize } from "../geometry/print";
import { pagePx, type PixelSize, type Size } from "../geometry/units";
import { checkFittedPhoto, checkPageSize } from "./pageLimits";

const LETTER = { width: 215.9, height: 279.4 };
const onPage = ({ width, height }: Size<number>): PixelSize => ({ width: pagePx(width), height: pagePx(height) });

describe("the largest page", () => {
  const at = (dpi: number) => ({ x: dpi, y: dpi });
  it.each([
    { name: "Letter at 600 dpi", paper: LETTER, dpi: 600 },
    { name: "20 x 30 inches at 600 dpi", paper: { width: 508, height: 762 }, dpi: 600 },
    { name: "16384 pixels square", paper: { width: 693.58, height: 693.58 }, dpi: 600 },
  ])("$name can be drawn", ({ paper, dpi }) => {
    expect(() => checkPageSize(pagePixelSize(paper, at(dpi)), paper, at(dpi))).not.toThrow();
  });

  it("20 x 30 inches at 720 dpi is refused, naming the size and the resolution", () => {
    const paper = { width: 508, height: 762 };
    expect(() => checkPageSize(pagePixelSize(paper, at(720)), paper, at(720))).toThrow(
      "The page is too large to compose: 508 x 762 mm at 720 dpi is 14400 x 21600 pixels (311.0 megapixels)",
    );
  });

  it.each([
    { page: { width: 16_384, height: 16_384 }, refused: false },
    { page: { width: 16_384, height: 16_385 }, refused: true },
    { page: { width: 65_535, height: 4096 }, refused: false },
    { page: { width: 65_536, height: 100 }, refused: true },
    { page: { width: 100, height: 65_536 }, refused: true },
  ])("a page of $page.width x $page.height pixels is refused: $refused", ({ page, refused }) => {
    const check = () => checkPageSize(onPage(page), { width: 1, height: 1 }, { x: 600, y: 1200 });
    if (refused) expect(check).toThrow("at 600 x 1200 dpi");
    else expect(check).not.toThrow();
  });

  it.each([
    // The worst fill of the 20 x 30 inch paper at 600 dpi from a 3 x 4 piece.
    { piece: { width: 3000, height: 4000 }, scaled: { width: 13_500, height: 18_000 }, refused: false },
    { piece: { width: 3000, height: 4000 }, scaled: { width: 16_384, height: 21_845 }, refused: true },
    { piece: { width: 100, height: 100 }, scaled: { width: 17_888, height: 17_888 }, refused: false },
    { piece: { width: 100, height: 100 }, scaled: { width: 17_889, height: 17_889 }, refused: true },
  ])("a photo of $piece.width x $piece.height scaled to $scaled.width x $scaled.height is refused: $refused", ({ piece, scaled, refused }) => {
    const check = () => checkFittedPhoto(piece, onPage(scaled), { width: 693.5, height: 693.5 }, at(600));
    if (refused) expect(check).toThrow(`would be scaled to ${scaled.width} x ${scaled.height} pixels`);
    else expect(check).not.toThrow();
  });
});

