// The cells of the low-resolution grids: the moments (y, y^2, co, cg, y co, y cg), the
// model (a and b of co and of cg) and the chroma hull (co and cg, low and high).
#define MOMENTS 6u
#define MODEL 4u
#define HULL 4u
