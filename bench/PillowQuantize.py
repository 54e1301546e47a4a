# Pillow's side of dvxtool's reduction figures: the same picture reduced to
# the same palettes with the same dither, and a palette of 254 colours made
# for it, each timed (the median of ROUNDS) and written out for the
# comparison.
#
#   python3 PillowQuantize.py DIR ROUNDS
#
# DIR holds photo.ppm and, per palette NAME, NAME.rgb (768 bytes); it gets
# pillow-NAME-DITHER.png, pillow-own254.png and pillow-own254-six.png (that
# palette in 6 bits), and the times on standard output as "CASE SECONDS"
# lines.
import sys
import time

from PIL import Image

folder, rounds = sys.argv[1], int(sys.argv[2])
photo = Image.open(f"{folder}/photo.ppm").convert("RGB")
photo.load()


def timed(name, work):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        out = work()
        times.append(time.perf_counter() - start)
    out.save(f"{folder}/pillow-{name}.png")
    times.sort()
    print(name, f"{times[len(times) // 2]:.6f}", flush=True)


def fresh(colours):
    # quantize keeps the nearest colours it has found in the palette image
    # and answers from them the next time: a new image each round, so that
    # each starts as a new run of a program does.
    palette = Image.new("P", (1, 1))
    palette.putpalette(colours)
    return palette


dithers = {"none": Image.Dither.NONE, "floyd-steinberg": Image.Dither.FLOYDSTEINBERG}
for name in sys.argv[3:]:
    with open(f"{folder}/{name}.rgb", "rb") as f:
        colours = f.read()
    for dither_name, dither in dithers.items():
        timed(f"{name}-{dither_name}", lambda: photo.quantize(palette=fresh(colours), dither=dither))
timed("own254", lambda: photo.quantize(254, dither=Image.Dither.NONE))

# The same palette kept in 6 bits a component, as the editor keeps it (each
# value rounded to 6 bits and shown again in 8), the pixels on the same
# entries: not timed.
own = Image.open(f"{folder}/pillow-own254.png")
own.putpalette([round(round(v * 63 / 255) * 255 / 63) for v in own.getpalette()])
own.save(f"{folder}/pillow-own254-six.png")
