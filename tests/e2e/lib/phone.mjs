// What a phone does with the station's QR code: reads the address in it, the way a camera does,
// and sends photos there with the address's key.
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import path from "node:path";

import { ROOT } from "./app.mjs";

// A 1 x 1 PNG: the smallest picture the upload server takes.
export const TINY_PNG = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b550000000970485973000003e8000003e801b57b526b" +
    "0000000a4944415408996360000000020001f47164a60000000049454e44ae426082",
  "hex",
);

// The text of the QR code in a PNG data URL.
export function readQrCode(dataUrl) {
  const png = path.join(ROOT, "qr.png");
  const framed = path.join(ROOT, "qr-framed.png");
  writeFileSync(png, Buffer.from(dataUrl.split(",")[1], "base64"));
  // The code is drawn without a quiet zone; a reader wants one.
  execFileSync("convert", [png, "-bordercolor", "white", "-border", "32", framed]);
  return execFileSync("zbarimg", ["--raw", "-q", framed], { encoding: "utf8" }).trim();
}

// The pairing key in the address that the running server's QR code shows.
export async function scannedKey(session) {
  const qr = await session.invoke("get_server_qr_code", {});
  if (!qr.value) throw new Error(`no QR code: ${qr.error}`);
  return new URL(readQrCode(qr.value)).searchParams.get("key");
}
