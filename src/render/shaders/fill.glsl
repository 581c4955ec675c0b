#version 330 core
// Fill: group 0 "fill"; one triangle over the viewport from the vertex index, in the sky
// colour.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
} globals;

#ifdef RUV_VERTEX
void main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -3.0), vec2(3.0, 1.0), vec2(-1.0, 1.0));
  gl_Position = ruv_clip(vec4(corners[gl_VertexID % 3], 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
layout(location = 0) out vec4 frag_color;

void main() { frag_color = vec4(globals.fog_color.rgb, 1.0); }
#endif
