#version 330 core
// Overhead map and minimap: group 0 "map"; a quad of six vertices from the vertex index,
// centred on the player and turned with the heading. fs_main draws the map with the
// beyond-sight ripple, the player's cross and the greyscale; fs_fog the extent fog.

layout(std140) uniform MapGlobals {
  vec4 rect;
  vec4 player;
  vec4 mode;
  vec4 fx;
} mg;

uniform sampler2D t_map;
uniform sampler2D t_sight;

// Effects a pipeline may switch off at compile time when their strength is 0 (pipeline
// constants; -1 tests the strength): the beyond-sight ripple and the greyscale.
#ifndef MAP_RIPPLE
#define MAP_RIPPLE -1
#endif
#ifndef MAP_GREYSCALE
#define MAP_GREYSCALE -1
#endif

const float SIGHT_RIPPLE = 1.7;
const float SIGHT_GLINT = 0.20;
const float SIGHT_TINT = 0.17;
const float SIGHT_EDGE = 2.6;
const vec3 SIGHT_TRAP = vec3(0.90, 0.07, 0.05);
const vec3 SIGHT_EFFECT = vec3(0.04, 0.80, 0.66);
const float EXTENT_FADE = 16.0;

#ifdef RUV_VERTEX
out vec2 v_uv;

void main() {
  const vec2 corners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0),
                                  vec2(1.0, 1.0), vec2(-1.0, 1.0));
  v_uv = corners[gl_VertexID % 6];
  gl_Position = ruv_clip(vec4(mg.rect.xy + v_uv * mg.rect.zw, 0.0, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec2 v_uv;
layout(location = 0) out vec4 frag_color;

float hash21(vec2 p) {
  vec2 q = fract(p * vec2(123.34, 456.21));
  q = q + dot(q, q + 45.32);
  return fract(q.x * q.y);
}

float vnoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash21(i), hash21(i + vec2(1.0, 0.0)), u.x),
             mix(hash21(i + vec2(0.0, 1.0)), hash21(i + vec2(1.0, 1.0)), u.x), u.y);
}

float fbm(vec2 p) { return 0.5 * vnoise(p) + 0.3 * vnoise(2.03 * p + 17.1) + 0.2 * vnoise(4.11 * p + 5.7); }

// The map texel of a world point, wrapped by the world period; the remainder guards fract * T
// rounding up to T.
ivec2 map_tile(vec2 world) {
  float period = mg.mode.w;
  int n = int(period);
  ivec2 t = ivec2(int(fract(world.x / period) * period), int(fract(world.y / period) * period));
  return n > 0 ? t % n : t;
}

// Two sheets of smooth noise sliding across each other.
vec3 sight_waves(vec2 p, float t) {
  vec2 turned = vec2(0.80 * p.x - 0.60 * p.y, 0.60 * p.x + 0.80 * p.y);
  vec2 a = 0.42 * p + vec2(0.55 * t, 0.31 * t);
  vec2 b = 0.71 * turned + vec2(-0.47 * t, 0.38 * t);
  float x = vnoise(a) + vnoise(b + 19.3) - 1.0;
  float y = vnoise(a + 7.7) + vnoise(b + 41.9) - 1.0;
  return vec3(x, y, (x + y) / 2.0);
}

vec3 sight_ripple(vec3 rgb, vec2 world) {
  float t = mg.fx.y;
  vec2 warp = vec2(fbm(0.13 * world + vec2(0.07 * t, -0.05 * t)),
                   fbm(0.13 * world + vec2(31.7 - 0.06 * t, 12.3 + 0.08 * t))) - 0.5;
  vec4 field = textureLod(t_sight, (world + warp * SIGHT_EDGE) / mg.mode.w, 0.0);
  float trap = field.r;
  float effect = field.b;
  float depth = clamp(max(trap, effect), 0.0, 1.0) * mg.fx.x;
  if (depth <= 0.0) return rgb;
  vec3 waves = sight_waves(world, t);
  vec4 moved = texelFetch(t_map, map_tile(world + waves.xy * SIGHT_RIPPLE * depth), 0);
  // A displaced fetch that lands on a dot keeps the undisturbed texel.
  vec3 result = moved.a > 0.5 ? moved.rgb : rgb;
  result = result * (1.0 + SIGHT_GLINT * waves.z * depth);
  vec3 tint = (SIGHT_TRAP * trap + SIGHT_EFFECT * effect) / max(trap + effect, 0.0001);
  return mix(result, tint, depth * SIGHT_TINT * (0.75 + 0.25 * waves.z));
}

vec3 to_srgb(vec3 c) { return mix(12.92 * c, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, greaterThan(c, vec3(0.0031308))); }
vec3 to_linear(vec3 c) { return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045))); }

// The quad coordinate corrected for the aspect, so that the disc is round and the zoom even.
vec2 corrected(vec2 uv, float aspect) {
  vec2 p = uv;
  if (aspect >= 1.0) {
    p.x = p.x * aspect;
  } else {
    p.y = p.y / aspect;
  }
  return p;
}

// The world-space offset from the player of a corrected quad point: heading 0 is north (-Z,
// up on the map), screen-up is ahead.
vec2 turned_offset(vec2 p) {
  vec2 off = p * (mg.player.w * 0.5);
  float s = sin(mg.player.z);
  float co = cos(mg.player.z);
  return vec2(off.x * co + off.y * s, off.x * s - off.y * co);
}

#if defined(RUV_ENTRY_fs_main)
void main() {
  vec2 pxw = fwidth(v_uv);  // first: it needs uniform control flow
  float aspect = mg.mode.y;
  vec2 p = corrected(v_uv, aspect);
  if (mg.mode.x > 0.5 && length(p) > 1.0) discard;
  vec2 world = mg.player.xy + turned_offset(p);
  vec4 texel = texelFetch(t_map, map_tile(world), 0);
  vec3 rgb = texel.rgb;
  if (MAP_RIPPLE != 0 && mg.fx.x > 0.0 && texel.a > 0.5) rgb = sight_ripple(rgb, world);
  // The player's cross: one output pixel thick, arms of equal pixel length.
  vec2 cuv = abs(v_uv);
  float arm_x = 1.0 / 6.0;
  float arm_y = aspect / 6.0;
  bool on_h = cuv.y < pxw.y && cuv.x < arm_x;
  bool on_v = cuv.x < pxw.x && cuv.y < arm_y;
  if (on_h || on_v) {
    float d = on_h ? cuv.x / arm_x : cuv.y / arm_y;
    rgb = mix(rgb, vec3(1.0), (1.0 - d) * 0.85);
  }
  if (MAP_GREYSCALE != 0 && mg.fx.z > 0.0) {
    vec3 s = to_srgb(rgb);
    s = mix(s, vec3((s.r + s.g + s.b) / 3.0), mg.fx.z);
    rgb = to_linear(s);
  }
  frag_color = vec4(rgb, mg.mode.z);
}
#elif defined(RUV_ENTRY_fs_fog)
void main() {
  vec2 d = turned_offset(corrected(v_uv, mg.mode.y));
  float m = max(abs(d.x), abs(d.y));
  float fog = ruv_smoothstep(mg.mode.w / 2.0, mg.mode.w / 2.0 + EXTENT_FADE, m);
  frag_color = vec4(0.0, 0.0, 0.0, fog);
}
#else
#error unknown fragment entry point
#endif
#endif
