// The game's shades: the four look indexes the builder's planes tell apart,
// the two of a hardness picture, and their colours in the default palette.

export const kLookShades = {black: 0, dark: 8, light: 7, white: 15};
export const kHardShades = {solid: 0, empty: 15};
/// What the erase tool leaves: white in the look and the strip, empty ground.
export const kBlank = 15;

const kColours = {0: [0, 0, 0], 8: [85, 85, 85], 7: [170, 170, 170], 15: [255, 255, 255]};

/// The colour of an index; one of no shade shows as white, as it counts.
export function colourOf(index) {
  return kColours[index] || kColours[15];
}

/// A hardness picture as the builder's plane reads one: only index 0 is solid.
export function asHardness(pixels) {
  return pixels.map((v) => (v === 0 ? 0 : 15));
}

/// RGBA bytes of a picture of shades, for a canvas or a PNG.
export function rgba({width, height, pixels}) {
  const out = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < pixels.length; i++) {
    const [r, g, b] = colourOf(pixels[i]);
    out[4 * i] = r;
    out[4 * i + 1] = g;
    out[4 * i + 2] = b;
    out[4 * i + 3] = 255;
  }
  return out;
}
