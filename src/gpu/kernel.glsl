// The prelude of every kernel file, included after the version line. `texel` is the
// element type of the kernel's frames, a 16-bit float in the variant built with
// TEXEL_F16; with BUFFER_ADDRESSES the arrays are reached by address. ELEMENT_INDEX is
// a lane's element index, folded over two dispatch dimensions by params.row_stride.
#ifdef TEXEL_F16
#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require
#extension GL_EXT_shader_16bit_storage : require
#define texel float16_t
#else
#define texel float
#endif
#ifdef BUFFER_ADDRESSES
#extension GL_EXT_buffer_reference : require
#endif
#define ELEMENT_INDEX gl_GlobalInvocationID.y * params.row_stride + gl_GlobalInvocationID.x
