#pragma once
// Filling a convex shape, antialiased, in bands of whole device rows.
//
// Qt's raster engine hands an antialiased fill of many spans (runs of pixels of one coverage) to
// its thread pool in parts and waits for them: for a shape redrawn at every frame, waking those
// threads costs more than the fill itself. Bands small enough to stay on the painting thread
// meet on pixel boundaries, where an antialiased fill covers nothing of the next row, so each
// pixel gets the coverage that one fill of the whole shape gives it.

class QPainter;
class QPolygonF;

namespace qorvel {

// Fills the convex polygon `shape` (in the painter's coordinates) with the painter's pen and
// brush, as one fill of it would.
void fill_convex_in_bands(QPainter& p, const QPolygonF& shape);

} // namespace qorvel
