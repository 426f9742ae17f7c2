#!/usr/bin/env python3
"""Makes the Linux application icons from the same drawing as the Windows icon
(scripts/make-icon.py): PNGs for the hicolor theme at every usual size, and a scalable SVG
with the same geometry (tile, margin, corner radius, line width, round ends and joins).
The output is the same byte for byte on every run; rendering 512 pixels takes a while.

    python3 packaging/linux/make-icons.py            # writes packaging/linux/icons/
    python3 packaging/linux/make-icons.py --check    # fails when a committed icon is out of date
"""
import pathlib
import runpy
import sys
import types

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
OUTPUT = HERE / "icons" / "hicolor"
ICON_NAME = "app.ondrel.Ondrel"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]
SVG_SIZE = 512


def drawing():
    """The Windows icon script's drawing and renderer, without running that script."""
    return types.SimpleNamespace(**runpy.run_path(str(ROOT / "scripts" / "make-icon.py")))


def number(value):
    text = "%.3f" % value
    return text.rstrip("0").rstrip(".")


def svg(icon):
    size = SVG_SIZE
    margin = size * 0.14
    unit = (size - 2 * margin) / 24.0
    radius = size * 0.22
    colour = lambda rgb: "#%02x%02x%02x" % rgb
    lines = []
    for line in icon.POLYLINES:
        points = " ".join("%s,%s" % (number(margin + x * unit), number(margin + y * unit)) for x, y in line)
        lines.append('  <polyline points="%s"/>' % points)
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="{s}" height="{s}" viewBox="0 0 {s} {s}">\n'
        '  <rect width="{s}" height="{s}" rx="{r}" ry="{r}" fill="{tile}"/>\n'
        '  <g fill="none" stroke="{ink}" stroke-width="{w}" stroke-linecap="round" stroke-linejoin="round">\n'
        "{lines}\n"
        "  </g>\n"
        "</svg>\n"
    ).format(s=size, r=number(radius), tile=colour(icon.TILE), ink=colour(icon.PRIMARY),
             w=number(icon.LINE_WIDTH * unit), lines="\n".join("  " + l for l in lines))


def outputs(icon):
    yield OUTPUT / "scalable" / "apps" / (ICON_NAME + ".svg"), lambda: svg(icon).encode()
    for size in SIZES:
        yield (OUTPUT / ("%dx%d" % (size, size)) / "apps" / (ICON_NAME + ".png"),
               lambda size=size: icon.png(icon.render(size)))


def main():
    icon = drawing()
    check = "--check" in sys.argv[1:]
    stale = []
    for path, make in outputs(icon):
        data = make()
        if check:
            if not path.exists() or path.read_bytes() != data:
                stale.append(str(path.relative_to(ROOT)))
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    if stale:
        sys.exit("make-icons: out of date (run python3 packaging/linux/make-icons.py): " + ", ".join(stale))


if __name__ == "__main__":
    main()
