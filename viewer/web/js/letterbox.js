// Where the video's picture lies inside its element (object-fit: contain) and how a point on the
// page maps to fractions of the host display.

// The picture's rectangle, relative to the element's box, for a box of boxWidth x boxHeight
// showing a video of videoWidth x videoHeight scaled to fit with bars on two sides.
export function contentRect(boxWidth, boxHeight, videoWidth, videoHeight) {
  if (!(boxWidth > 0 && boxHeight > 0 && videoWidth > 0 && videoHeight > 0)) return null;
  // The side that fills the box keeps its exact size; the other one gets the bars.
  const fillsWidth = boxWidth * videoHeight <= boxHeight * videoWidth;
  const width = fillsWidth ? boxWidth : (boxHeight * videoWidth) / videoHeight;
  const height = fillsWidth ? (boxWidth * videoHeight) / videoWidth : boxHeight;
  return { x: (boxWidth - width) / 2, y: (boxHeight - height) / 2, width, height };
}

// Fractions 0..1 of the picture for a point given relative to the element's box, and whether
// the point lies on the picture at all (on a bar it does not; the fractions are then clamped).
export function toFractions(px, py, rect) {
  const fx = (px - rect.x) / rect.width;
  const fy = (py - rect.y) / rect.height;
  const inside = fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1;
  const clamp = (v) => Math.min(1, Math.max(0, v));
  return { x: clamp(fx), y: clamp(fy), inside };
}
