#version 330 core
// Health bars: group 0 "bar"; one instance per bar, six vertices from the vertex index. The
// entry points route every input to the output.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
  vec4 bb_right;
  vec4 bb_up;
} globals;

#ifdef RUV_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in vec2 size;
layout(location = 2) in float frac;
out float v_frac;

void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  v_frac = frac;
  vec3 world = pos + globals.bb_right.xyz * (corner.x - 0.5) * size.x + globals.bb_up.xyz * corner.y * size.y;
  gl_Position = ruv_clip(globals.view_proj * vec4(world, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in float v_frac;
layout(location = 0) out vec4 frag_color;

void main() { frag_color = vec4(v_frac) * globals.fog_color; }
#endif
