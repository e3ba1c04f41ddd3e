#!/usr/bin/env python3
"""Writes the host's named images (monochrome SVG drawings of our own) into
host/resources/images/ and lists them in host/resources/host.qrc.
The on/off badges are green and red (they are drawn over the icon, never tinted).
The panel and palette icons are white on transparent (they sit on the green panel and
are recoloured by the buttons' tint); the preferences icons are dark grey (light toolbar);
the region frame's marks use the frame's accent blue. Run from the repository root."""
import os
import re

OUT = "host/resources/images"
W = "#ffffff"
ACCENT = "#0fb7f5"
GREY = "#4a4a4a"


def svg(size, body, height=None):
    h = height or size
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{h}" '
            f'viewBox="0 0 {size} {h}">\n{body}\n</svg>\n')


def stroke(color=W, width=2):
    return (f'fill="none" stroke="{color}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"')


images = {}

# --- annotation palette: tools (24 x 24) ---
images["icon_rect"] = svg(24, f'<rect x="4" y="6" width="16" height="12" rx="2.5" {stroke()}/>')
images["icon_ellipse"] = svg(24, f'<ellipse cx="12" cy="12" rx="8.5" ry="6.5" {stroke()}/>')
images["icon_line"] = svg(24, f'<path d="M5 19 L19 5" {stroke()}/>')
images["icon_arrow"] = svg(24, f'<path d="M5 19 L18 6" {stroke()}/>'
                              f'<path d="M10 5.5 L18.5 5.5 L18.5 14" {stroke()}/>')
images["icon_pen"] = svg(24, f'<path d="M4.5 19.5 L5.5 15 L15.5 5 a2.1 2.1 0 0 1 3 0 l0.5 0.5 a2.1 2.1 0 0 1 0 3 '
                            f'L9 18.5 Z" {stroke()}/><path d="M13.5 7 L17 10.5" {stroke()}/>')
images["icon_markpen"] = svg(24, f'<path d="M7 14 L15 4.5 L19.5 9 L10 17 Z" {stroke()}/>'
                                f'<path d="M7 14 L5 18 L6 19 L10 17" {stroke()}/>'
                                f'<rect x="3" y="20" width="18" height="2" rx="1" fill="{W}"/>')
images["icon_text"] = svg(24, f'<path d="M5 6 L5 4.5 L19 4.5 L19 6 M12 4.5 L12 19.5 M9 19.5 L15 19.5" {stroke()}/>')

# --- annotation palette: line sizes, a dot of the line's width (24 x 24) ---
for name, d in (("icon_four_point", 4), ("icon_six_point", 6), ("icon_eight_point", 8), ("icon_ten_point", 10)):
    images[name] = svg(24, f'<circle cx="12" cy="12" r="{d / 2}" fill="{W}"/>')

# --- floating panel ---
images["icon_lock"] = svg(24, f'<rect x="5" y="11" width="14" height="10" rx="2" fill="{W}"/>'
                             f'<path d="M8 11 L8 8 a4 4 0 0 1 8 0 L16 11" {stroke()}/>')
images["icon_unlock"] = svg(24, f'<rect x="5" y="11" width="14" height="10" rx="2" fill="{W}"/>'
                               f'<path d="M8 11 L8 8 a4 4 0 0 1 7.7 -1.5" {stroke()}/>')
images["icon_pause"] = svg(24, f'<rect x="6.5" y="5" width="3.8" height="14" rx="1" fill="{W}"/>'
                              f'<rect x="13.7" y="5" width="3.8" height="14" rx="1" fill="{W}"/>')
images["icon_resume"] = svg(24, f'<path d="M8 5 L19 12 L8 19 Z" fill="{W}" stroke="{W}" stroke-width="1.5" '
                               f'stroke-linejoin="round"/>')
images["icon_stop"] = svg(24, f'<rect x="6" y="6" width="12" height="12" rx="2" fill="{W}"/>')
images["icon_record"] = svg(24, f'<circle cx="12" cy="12" r="8" fill="{W}"/>')
images["icon_screen"] = svg(24, f'<rect x="3" y="4.5" width="18" height="12" rx="1.5" {stroke()}/>'
                               f'<path d="M9 20 L15 20 M12 16.5 L12 20" {stroke()}/>')
images["icon_mic"] = svg(24, f'<rect x="9" y="3" width="6" height="11" rx="3" fill="{W}"/>'
                            f'<path d="M6 11 a6 6 0 0 0 12 0 M12 17 L12 21 M9 21 L15 21" {stroke()}/>')
images["icon_webcam"] = svg(24, f'<circle cx="12" cy="10" r="6.5" {stroke()}/>'
                               f'<circle cx="12" cy="10" r="2.5" fill="{W}"/>'
                               f'<path d="M7 20.5 L17 20.5 M12 16.5 L12 20.5" {stroke()}/>')
images["icon_setting_arrow"] = svg(24, f'<path d="M7 10 L12 15 L17 10" {stroke(width=2.2)}/>')
images["icon_capture"] = svg(24, f'<path d="M3.5 8 a1.5 1.5 0 0 1 1.5 -1.5 L8 6.5 L9.5 4.5 L14.5 4.5 L16 6.5 L19 6.5 '
                                f'a1.5 1.5 0 0 1 1.5 1.5 L20.5 17.5 a1.5 1.5 0 0 1 -1.5 1.5 L5 19 '
                                f'a1.5 1.5 0 0 1 -1.5 -1.5 Z" {stroke()}/><circle cx="12" cy="12.5" r="3.5" {stroke()}/>')
images["icon_media"] = svg(24, f'<rect x="3.5" y="5" width="17" height="14" rx="1.5" {stroke()}/>'
                              f'<path d="M4 17 L9.5 11.5 L13 15 L15.5 12.5 L20 17" {stroke()}/>'
                              f'<circle cx="15.5" cy="8.8" r="1.6" fill="{W}"/>')
GEAR = ("M12 2.8 L13.6 2.8 L14.1 5.4 L15.9 6.2 L18.1 4.7 L19.3 5.9 L17.8 8.1 L18.6 9.9 L21.2 10.4 "
        "L21.2 13.6 L18.6 14.1 L17.8 15.9 L19.3 18.1 L18.1 19.3 L15.9 17.8 L14.1 18.6 L13.6 21.2 "
        "L10.4 21.2 L9.9 18.6 L8.1 17.8 L5.9 19.3 L4.7 18.1 L6.2 15.9 L5.4 14.1 L2.8 13.6 L2.8 10.4 "
        "L5.4 9.9 L6.2 8.1 L4.7 5.9 L5.9 4.7 L8.1 6.2 L9.9 5.4 L10.4 2.8 Z")
images["icon_preference"] = svg(24, f'<path d="{GEAR}" {stroke(width=1.6)}/><circle cx="12" cy="12" r="3" {stroke(width=1.6)}/>')
images["icon_draw"] = svg(24, f'<path d="M9 15 L9.7 11.6 L17.2 4.1 a1.6 1.6 0 0 1 2.3 0 l0.4 0.4 a1.6 1.6 0 0 1 0 2.3 '
                             f'L12.4 14.3 Z" {stroke(width=1.8)}/>'
                             f'<path d="M3 20.5 C5 17.5 7 17.5 8.5 19.5 S12.5 21.5 14.5 18.5" {stroke(width=1.8)}/>')
images["icon_close"] = svg(24, f'<path d="M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5" {stroke(width=2.2)}/>')
images["icon_mirror"] = svg(24, f'<path d="M12 3 L12 21" {stroke(width=1.4)} stroke-dasharray="2 2"/>'
                               f'<path d="M9.5 7 L3.5 17 L9.5 17 Z" fill="{W}" stroke="{W}" stroke-width="1.2" stroke-linejoin="round"/>'
                               f'<path d="M14.5 7 L20.5 17 L14.5 17 Z" {stroke(width=1.4)}/>')

# --- the on/off badge of the microphone and drawing toggles (12 x 12, never tinted) ---
images["icon_on"] = svg(12, '<circle cx="6" cy="6" r="5.5" fill="#34c759"/>'
                            '<path d="M3.2 6.2 L5.2 8.1 L8.9 4.1" fill="none" stroke="#ffffff" stroke-width="1.6" '
                            'stroke-linecap="round" stroke-linejoin="round"/>')
images["icon_off"] = svg(12, '<circle cx="6" cy="6" r="5.5" fill="#ff3b30"/>'
                             '<path d="M3.5 6 L8.5 6" fill="none" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round"/>')

# --- media library ---
images["icon_share"] = svg(24, f'<path d="M12 3.5 L12 15 M8 7.5 L12 3.5 L16 7.5" {stroke()}/>'
                              f'<path d="M8.5 10.5 L6 10.5 L6 20.5 L18 20.5 L18 10.5 L15.5 10.5" {stroke()}/>')
images["icon_preview"] = svg(24, f'<path d="M2.5 12 C6 5.5 18 5.5 21.5 12 C18 18.5 6 18.5 2.5 12 Z" {stroke()}/>'
                                f'<circle cx="12" cy="12" r="3" fill="{W}"/>')
images["icon_reveal"] = svg(24, f'<path d="M3 6.5 a1.5 1.5 0 0 1 1.5 -1.5 L9.5 5 L11.5 7.5 L19.5 7.5 a1.5 1.5 0 0 1 1.5 1.5 '
                               f'L21 17.5 a1.5 1.5 0 0 1 -1.5 1.5 L4.5 19 a1.5 1.5 0 0 1 -1.5 -1.5 Z" {stroke()}/>')
images["icon_delete"] = svg(24, f'<path d="M4.5 6.5 L19.5 6.5 M9.5 6.5 L9.5 4 L14.5 4 L14.5 6.5" {stroke()}/>'
                               f'<path d="M6.5 6.5 L7.5 20 L16.5 20 L17.5 6.5" {stroke()}/>'
                               f'<path d="M10 10 L10 16.5 M14 10 L14 16.5" {stroke(width=1.6)}/>')

# --- preferences toolbar (32 x 32, dark grey on a light toolbar) ---
GEAR32 = re.sub(r"-?\d+(\.\d+)?", lambda m: f"{float(m.group(0)) * 32 / 24:.2f}", GEAR)
images["icon_preference_settings"] = svg(32, f'<path d="{GEAR32}" fill="{GREY}"/>'
                                            f'<circle cx="16" cy="16" r="4.5" fill="#ffffff"/>')
images["icon_preference_record"] = svg(32, f'<circle cx="16" cy="16" r="12.5" fill="none" stroke="{GREY}" stroke-width="2.5"/>'
                                          f'<circle cx="16" cy="16" r="7" fill="{GREY}"/>')

# --- capture-region frame: corner marks (20 x 20, inside the 6-point margin), handles ---
L = 20
T = 5  # the marks stay in the margin outside the capture area
images["icon_lefttop"] = svg(L, f'<path d="M0 0 H{L} V{T} H{T} V{L} H0 Z" fill="{ACCENT}"/>')
images["icon_righttop"] = svg(L, f'<path d="M{L} 0 H0 V{T} H{L - T} V{L} H{L} Z" fill="{ACCENT}"/>')
images["icon_leftbottom"] = svg(L, f'<path d="M0 {L} H{L} V{L - T} H{T} V0 H0 Z" fill="{ACCENT}"/>')
images["icon_rightbottom"] = svg(L, f'<path d="M{L} {L} H0 V{L - T} H{L - T} V0 H{L} Z" fill="{ACCENT}"/>')
ARROWS = ("M30 8 L37 16 L33 16 L33 27 L44 27 L44 23 L52 30 L44 37 L44 33 L33 33 L33 44 L37 44 "
          "L30 52 L23 44 L27 44 L27 33 L16 33 L16 37 L8 30 L16 23 L16 27 L27 27 L27 16 L23 16 Z")
images["icon_dragCross"] = svg(60, f'<circle cx="30" cy="30" r="27" fill="{ACCENT}" fill-opacity="0.55"/>'
                                  f'<path d="{ARROWS}" fill="#ffffff"/>')
images["icon_resize"] = svg(16, f'<path d="M16 0 L16 16 L0 16 Z" fill="{ACCENT}"/>'
                               f'<path d="M7 14 L14 7 M11 14 L14 11" stroke="#ffffff" stroke-width="1.4" stroke-linecap="round"/>')
images["cursor_resize"] = svg(24, '<path d="M3 3 L11 3 L8.2 5.8 L18.2 15.8 L21 13 L21 21 L13 21 L15.8 18.2 L5.8 8.2 L3 11 Z" '
                                  'fill="#000000" stroke="#ffffff" stroke-width="1.5" stroke-linejoin="round"/>')

# --- countdown: the numbers (160 x 160) and the spinning ring (240 x 240) ---
DIGITS = {
    "1": "M88 30 L88 130 M66 52 L88 30 M64 130 L112 130",
    "2": "M54 60 C54 20 108 20 108 56 C108 86 58 100 54 130 L110 130",
    "3": "M56 44 C66 22 108 24 106 54 C104 76 86 78 76 78 C92 78 110 84 108 106 C106 138 62 138 52 114",
}
for digit, path in DIGITS.items():
    images[f"{digit}-countdown"] = svg(160, f'<path d="{path}" {stroke(width=16)}/>')
images["countdown-ring"] = svg(240, '<circle cx="120" cy="120" r="108" fill="none" stroke="#ffffff" '
                                    'stroke-opacity="0.25" stroke-width="10"/>'
                                    '<path d="M120 12 A108 108 0 0 1 228 120" fill="none" stroke="#ffffff" '
                                    'stroke-width="10" stroke-linecap="round"/>')

os.makedirs(OUT, exist_ok=True)
for name, text in images.items():
    with open(os.path.join(OUT, name + ".svg"), "w") as f:
        f.write(text)

entries = "\n".join(f'    <file alias="{n}.svg">images/{n}.svg</file>' for n in sorted(images))
with open("host/resources/host.qrc", "w") as f:
    f.write('<RCC>\n  <qresource prefix="/strings">\n'
            '    <file alias="Localizable.json">strings/Localizable.json</file>\n'
            '  </qresource>\n  <qresource prefix="/images">\n'
            f'{entries}\n  </qresource>\n</RCC>\n')
print(len(images), "images")
