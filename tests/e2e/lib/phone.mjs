// What a phone does with the station's QR code: reads the address in it, the way a camera does,
// and sends photos there with the address's key.
import { execFileSync } from "node:child_process";
import http from "node:http";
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

// `count` small JPEGs that differ from each other, drawn by the page (`app`, a session): each has
// its own colours and its number written on it.
export async function distinctPhotos(app, count, width = 160, height = 120) {
  const encoded = await app.driver.executeScript(`
    const [count, width, height] = arguments;
    const canvas = document.createElement("canvas");
    canvas.width = width; canvas.height = height;
    const g = canvas.getContext("2d");
    const photos = [];
    for (let i = 0; i < count; ++i) {
      g.fillStyle = "hsl(" + ((i * 37) % 360) + ", 60%, 50%)"; g.fillRect(0, 0, width, height);
      g.fillStyle = "hsl(" + ((i * 91) % 360) + ", 70%, 80%)"; g.fillRect(width / 8, height / 8, width / 2, height / 3);
      g.fillStyle = "#000"; g.font = "24px sans-serif"; g.fillText(String(i), width / 4, (height * 3) / 4);
      photos.push(canvas.toDataURL("image/jpeg", 0.9).split(",")[1]);
    }
    return photos;`, count, width, height);
  return encoded.map((base64) => Buffer.from(base64, "base64"));
}

// Posts one photo to the upload route of the page's address (with its key), as the phone's page
// does; answers the status, or 0 when the request failed.
export function postPhoto(address, name, bytes) {
  const boundary = "----velmora-phone-boundary";
  const body = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: image/jpeg\r\n\r\n`),
    bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  const url = new URL(address);
  url.pathname = "/upload";
  return new Promise((resolve) => {
    const request = http.request(url, {
      method: "POST",
      agent: false,
      headers: { "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": body.length },
    }, (response) => {
      response.resume();
      response.on("end", () => resolve(response.statusCode));
      response.on("error", () => resolve(0));
    });
    request.on("error", () => resolve(0));
    request.end(body);
  });
}

// Posts every photo, `lanes` at a time, each named "burst-N.jpg"; answers the statuses in order.
export async function postBurst(address, photos, lanes = 8) {
  const statuses = new Array(photos.length);
  let next = 0;
  const lane = async () => {
    while (next < photos.length) {
      const i = next++;
      statuses[i] = await postPhoto(address, `burst-${i}.jpg`, photos[i]);
    }
  };
  await Promise.all(Array.from({ length: lanes }, lane));
  return statuses;
}
