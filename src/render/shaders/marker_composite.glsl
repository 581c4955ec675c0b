#version 330 core
// Marker-layer composite: group 0 "marker composite"; the radar's square as six vertices from
// the vertex index. The layer holds premultiplied colour, one texel per pixel; one alpha for the
// whole layer, the keep factor of the level-end fade and the greyscale apply to it.

layout(std140) uniform LayerGlobals {
  vec4 rect;
  vec4 screen;
  vec4 fx;
} lg;

uniform sampler2D t_layer;

#ifdef RUV_VERTEX
void main() {
  const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 0.0),
                                  vec2(1.0, 1.0), vec2(0.0, 1.0));
  vec2 px = lg.rect.xy + corners[gl_VertexID % 6] * lg.rect.zw;
  gl_Position = ruv_clip(vec4(px.x / lg.screen.x * 2.0 - 1.0, 1.0 - px.y / lg.screen.y * 2.0, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
layout(location = 0) out vec4 frag_color;

vec3 to_srgb(vec3 c) { return mix(12.92 * c, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308))); }
vec3 to_linear(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045))); }

void main() {
  vec4 c = texelFetch(t_layer, ivec2(gl_FragCoord.xy), 0);
  if (c.a <= 0.0) discard;
  vec3 rgb = c.rgb;
  if (lg.fx.z > 0.0) {
    vec3 s = to_srgb(rgb / c.a);
    s = mix(s, vec3((s.r + s.g + s.b) / 3.0), lg.fx.z);
    rgb = to_linear(s) * c.a;
  }
  float a = lg.fx.x;
  frag_color = vec4(rgb * a * lg.fx.y, c.a * a);
}
#endif
