#version 330 core
// Marker-layer composite: group 0 "marker composite"; a quad of six vertices from the vertex
// index. The entry points route every input to the output.

layout(std140) uniform LayerGlobals {
  vec4 rect;
  vec4 screen;
  vec4 fx;
} lg;

uniform sampler2D t_layer;

#ifdef RUV_VERTEX
out vec2 v_corner;

void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
  v_corner = corner;
  vec2 pixel = lg.rect.xy + corner * lg.rect.zw;
  gl_Position = ruv_clip(vec4(pixel / lg.screen.xy * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_corner;
layout(location = 0) out vec4 frag_color;

void main() { frag_color = texelFetch(t_layer, ivec2(v_corner * lg.rect.zw), 0) * lg.fx.x; }
#endif
