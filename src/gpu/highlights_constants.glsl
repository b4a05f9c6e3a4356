// The inpainting's constants, from the macros the includer defines: the reach of the
// blown mask's dilation beyond one site, the share of the clip below which a site
// casts no vote, and the votes a colour needs.
const int HL_HALO = HIGHLIGHT_HALO;
const float HL_DARK_FLOOR = HIGHLIGHT_DARK_FLOOR;
const float HL_MIN_CANDIDATES = HIGHLIGHT_MIN_CANDIDATES;
