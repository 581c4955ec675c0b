#version 330 core
// Supersample resolve: group 0 "ssaa"; one triangle over the viewport from the vertex index;
// one bilinear tap of the offscreen scene per output pixel (a box filter at scale 2).

uniform sampler2D scene_tex;

#ifdef RUV_VERTEX
out vec2 v_uv;

void main() {
  const vec2 corners[3] = vec2[3](vec2(-1.0, -3.0), vec2(3.0, 1.0), vec2(-1.0, 1.0));
  vec2 c = corners[gl_VertexID % 3];
  v_uv = vec2(c.x * 0.5 + 0.5, 0.5 - c.y * 0.5);  // clip y points up, texture rows down
  gl_Position = ruv_clip(vec4(c, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

void main() { frag_color = textureLod(scene_tex, v_uv, 0.0); }
#endif
