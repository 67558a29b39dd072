#!/usr/bin/env bash
# Renders the product's artwork from drawing.svg.in (needs rsvg-convert and ImageMagick). The
# results are committed; run this only when the drawing changes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ui_public=$here/../../ui/public
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

drawing() { sed "s|@STROKE@|$1|" "$here/drawing.svg.in"; }
defs='<defs>
  <linearGradient id="stroke" gradientUnits="userSpaceOnUse" x1="0" y1="60" x2="0" y2="460"><stop offset="0" stop-color="#22c55e"/><stop offset="1" stop-color="#2563eb"/></linearGradient>
  <linearGradient id="disc" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#6366f1"/><stop offset="1" stop-color="#7c3aed"/></linearGradient>
</defs>'
svg() { printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">%s%s</svg>\n' "$defs" "$1"; }

# The logo: the gradient drawing on a transparent background.
svg "$(drawing 'url(#stroke)')" > "$work/logo.svg"
# Page icons: the drawing on a round blue-violet disc; maskable ones fill the square and keep the
# drawing inside the safe zone.
svg "<circle cx='256' cy='256' r='256' fill='url(#disc)'/><g transform='translate(64 64) scale(0.75)'>$(drawing 'url(#stroke)')</g>" > "$work/icon.svg"
svg "<rect width='512' height='512' fill='url(#disc)'/><g transform='translate(102 102) scale(0.6)'>$(drawing 'url(#stroke)')</g>" > "$work/maskable.svg"
# The program's own icon: the drawing in white on the disc.
svg "<circle cx='256' cy='256' r='256' fill='url(#disc)'/><g transform='translate(64 64) scale(0.75)'>$(drawing '#ffffff')</g>" > "$here/velmora.svg"

r() { rsvg-convert -w "$2" -h "$2" "$work/$1.svg" -o "$3"; }
r logo 512 "$ui_public/logo.png"
r icon 192 "$ui_public/icon-192.png"
r icon 512 "$ui_public/icon-512.png"
r maskable 192 "$ui_public/icon-192-maskable.png"
r maskable 512 "$ui_public/icon-512-maskable.png"
r icon 180 "$ui_public/apple-touch-icon.png"
for size in 16 32 48; do r icon $size "$work/fav-$size.png"; done
convert-im6.q16 "$work/fav-16.png" "$work/fav-32.png" "$work/fav-48.png" "$ui_public/favicon.ico"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w $size -h $size "$here/velmora.svg" -o "$here/velmora-$size.png"
done
