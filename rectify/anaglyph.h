#pragma once
// Anaglyphs of a rectified pair: every output colour is a fixed weighting of the six input
// samples (left red, green, blue, right red, green, blue) at the same position.
#include "support/image_plane.h"

// Kinds: 101 grey red-blue, 102 grey red-cyan, 103 colour, 104 half-colour, 105 optimised,
// 106 least squares (Dubois). Kinds 101 and 106 turn a position white where either image is
// pure white. Results are truncated toward zero and kept within 0 ... 65535. False, with
// nothing written, for any other kind. The output planes must have the size of the inputs.
bool compose_anaglyph(int kind, const image_plane* left, const image_plane* right, image_plane* out);

bool anaglyph_kind_known(int kind);
