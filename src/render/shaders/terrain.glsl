#version 330 core
// Terrain, cave ceiling and mirror: group 0 "terrain", group 1 "reflection"; per-vertex grid
// corners with their light, nine instances for the 3 x 3 torus copies around the camera. The
// pass arm is globals.atlas.w: 0 the ground, 1 the cave ceiling, 2 the mirror draw.

layout(std140) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 fog_color;
  uvec4 atlas;
  vec4 cam_right;
  vec4 cam_up;
  vec4 bb_right;
  vec4 bb_up;
  vec4 viewport;
  vec4 lights[16];
  vec4 grade;
} globals;

uniform usampler2D t_type;
uniform usampler2D t_shade;
uniform sampler2DArray t_grade;
uniform usampler2D t_tile_colors;
uniform usampler2D t_atlas;
uniform usampler2D t_angle;
uniform usampler2D t_height;
uniform sampler2D t_shore;
uniform sampler2D t_mirror;
uniform sampler2D t_sky;

// Settings a pipeline may fix at compile time (pipeline constants; -1 reads the uniform): the
// pass arm, smooth shading, smooth textures and the sea reflection. A software rasteriser runs
// both sides of every branch, so each fixed setting drops the code of the side not taken.
#ifndef TERRAIN_ARM
#define TERRAIN_ARM -1
#endif
#ifndef SMOOTH_SHADING
#define SMOOTH_SHADING -1
#endif
#ifndef SMOOTH_TEXTURES
#define SMOOTH_TEXTURES -1
#endif
#ifndef SEA_REFLECTION
#define SEA_REFLECTION -1
#endif

uint pass_arm() { return TERRAIN_ARM >= 0 ? uint(TERRAIN_ARM) : globals.atlas.w; }
bool smooth_shading() { return SMOOTH_SHADING >= 0 ? SMOOTH_SHADING == 1 : globals.atlas.y == 1u; }
bool smooth_textures() { return SMOOTH_TEXTURES >= 0 ? SMOOTH_TEXTURES == 1 : globals.grade.y > 0.0; }
bool sea_reflection() { return SEA_REFLECTION >= 0 ? SEA_REFLECTION == 1 : globals.viewport.z > 0.5; }

const float TAU = 6.283185307179586;
const int ATLAS_CELL = 32;
const uint ATLAS_CELLS_PER_ROW = 8u;
const float SHORE_RES = 4.0;
const float SHORE_MAX = 2.5;
const float DEPTH_RANGE = 768.0;
const float GRADE_N = 33.0;
const float GRADE_W = 1089.0;
const float GRADE_H = 2112.0;

#ifdef RUV_VERTEX
layout(location = 0) in vec3 pos;
layout(location = 1) in float light;
out vec3 v_world;
out float v_light;
out float v_shade_wave;
out float v_flat_y;

void main() {
  int instance = ruv_instance_index();
  vec2 copy = vec2(float(instance % 3 - 1), float(instance / 3 - 1)) * 256.0;
  ivec2 g = ivec2(floor(pos.xz)) & 255;
  float y = float(texelFetch(t_height, g, 0).r) * 0.125;
  v_flat_y = y;
  v_shade_wave = 0.0;
  uint arm = pass_arm();
  if (globals.atlas.z != 0u && arm != 1u) {
    float phase = globals.fog_color.a * (globals.atlas.z == 1u ? 1.0 / 32.0 : 1.0 / 64.0);
    float sinprod = sin(TAU * (float(g.x) / 16.0 + phase)) * sin(TAU * (float(g.y) / 16.0 + phase));
    if (globals.atlas.z == 1u) {
      if ((texelFetch(t_angle, g, 0).r & 8u) != 0u) {
        y -= 0.25 * sinprod;
        v_shade_wave = 8.0 * sinprod;
      }
    } else if (texelFetch(t_type, g, 0).r == 0u) {
      y -= sinprod / 32.0;
      if (texelFetch(t_shade, g, 0).r < 56u) v_shade_wave = 8.0 * sinprod;
    }
  }
  if (arm == 2u) y = -y;
  v_world = vec3(pos.x + copy.x, y, pos.z + copy.y);
  v_light = light;
  gl_Position = ruv_clip(globals.view_proj * vec4(v_world, 1.0));
}
#endif

#ifdef RUV_FRAGMENT
in vec3 v_world;
in float v_light;
in float v_shade_wave;
in float v_flat_y;
layout(location = 0) out vec4 frag_color;

// Linear in squared distance from 0.75 D to 0.95 D; D = 0 is no fog.
float fog_amount(float dist) {
  float d = globals.camera.w;
  if (d <= 0.0) return 0.0;
  float d2 = d * d;
  return clamp((dist * dist - 0.5625 * d2) / (0.9025 * d2 - 0.5625 * d2), 0.0, 1.0);
}

float ext_amount(float dist) { return ruv_smoothstep(globals.bb_right.w, globals.bb_up.w, dist); }

// The sky bitmap behind a world point, by the sky pass's ray law.
vec3 sky_backdrop(vec3 world) {
  vec3 dir = normalize(world - globals.camera.xyz);
  if (pass_arm() == 2u) dir.y = -dir.y;
  float az = atan(dir.x, -dir.z);
  float el = asin(clamp(dir.y, -1.0, 1.0));
  float scale = 1024.0 / TAU / 256.0;
  return textureLod(t_sky, vec2(az * scale, 1.0 - el * scale), 0.0).rgb;
}

// Horizontal camera distance, so that sprites keyed to a tile sort in tile painter order.
float plan_depth(vec2 xz) { return clamp(length(xz - globals.camera.xz) / DEPTH_RANGE, 0.0, 0.999999); }

float light_boost(vec3 world) {
  float sum = 0.0;
  int count = int(globals.viewport.w);
  for (int i = 0; i < 16; ++i) {
    if (i >= count) break;
    vec3 d = world - globals.lights[i].xyz;
    float d2 = dot(d, d);
    if (d2 < 4.5) sum += 31.0 * (1.0 - d2 / 4.5) * globals.lights[i].w;
  }
  return min(sum, 31.0);
}

// Red and green interpolate in the sampler, blue by hand between two 33-texel slices.
vec3 grade_srgb(vec3 rgb, float row, int layer) {
  vec3 u = clamp(rgb, 0.0, 1.0) * 32.0;
  float b0 = min(floor(u.b), 31.0);
  float y = (row * GRADE_N + u.g + 0.5) / GRADE_H;
  float x0 = (b0 * GRADE_N + u.r + 0.5) / GRADE_W;
  vec3 s0 = textureLod(t_grade, vec3(x0, y, float(layer)), 0.0).rgb;
  vec3 s1 = textureLod(t_grade, vec3(x0 + GRADE_N / GRADE_W, y, float(layer)), 0.0).rgb;
  return mix(s0, s1, u.b - b0);
}

vec3 grade_linear(vec3 rgb, float row, int layer) {
  vec3 c = grade_srgb(rgb, row, layer);
  if (globals.grade.x > 0.0) c = mix(c, vec3((c.r + c.g + c.b) / 3.0), globals.grade.x);
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

float shade_at(ivec2 t) { return min(float(texelFetch(t_shade, t & 255, 0).r), 63.0); }

void main() {
  // Derivatives first: they are undefined after a discard.
  vec3 flat_world = vec3(v_world.x, v_flat_y, v_world.z);
  vec3 normal = cross(dFdx(flat_world), dFdy(flat_world));

  uint arm = pass_arm();
  float dist = distance(v_world, globals.camera.xyz);
  float fog_a = fog_amount(dist);
  float ext = ext_amount(dist);
  if (ext >= 1.0 || (arm == 2u && fog_a >= 1.0)) discard;
  bool peek = (arm == 0u && !gl_FrontFacing) || (arm == 1u && gl_FrontFacing);

  ivec2 tile = ivec2(floor(v_world.xz)) & 255;
  uint ty = arm == 1u ? 1u : texelFetch(t_type, tile, 0).r;
  vec3 src;
  uint material;
  if (globals.atlas.x > 0u && ty < globals.atlas.x) {
    ivec2 cell = ivec2(int(ty % ATLAS_CELLS_PER_ROW), int(ty / ATLAS_CELLS_PER_ROW)) * ATLAS_CELL;
    uint orient = (texelFetch(t_angle, tile, 0).r >> 4) & 7u;
    vec2 st = fract(v_world.xz);
    if ((orient & 1u) != 0u) st.x = 1.0 - st.x;
    if ((orient & 2u) != 0u) st.y = 1.0 - st.y;
    if ((orient & 4u) != 0u) st = st.yx;
    ivec2 within = min(ivec2(st * 32.0), ivec2(31));
    uvec4 texel = texelFetch(t_atlas, cell + within, 0);
    material = texel.a;
    src = vec3(texel.rgb) / 255.0;
    if (smooth_textures()) {
      vec2 t = st * 32.0 - 0.5;
      ivec2 i0 = ivec2(floor(t));
      vec2 f = clamp((t - floor(t) - 0.5) * globals.grade.y + 0.5, 0.0, 1.0);
      vec3 acc = vec3(0.0);
      for (int k = 0; k < 4; ++k) {
        ivec2 o = ivec2(k & 1, k >> 1);
        ivec2 p = clamp(i0 + o, ivec2(0), ivec2(31));
        float w = (o.x == 1 ? f.x : 1.0 - f.x) * (o.y == 1 ? f.y : 1.0 - f.y);
        acc += w * vec3(texelFetch(t_atlas, cell + p, 0).rgb);
      }
      src = acc / 255.0;
    }
  } else {
    uvec4 texel = texelFetch(t_tile_colors, ivec2(int(ty), 0), 0);
    material = texel.a;
    src = vec3(texel.rgb) / 255.0;
  }
  bool watery = (material & 2u) != 0u;
  int layer = int(material & 1u);

  // The flat sea is the mirror itself; dropped before any shading.
  if (arm == 2u && watery && v_flat_y < 0.6 && abs(normalize(normal).y) >= 0.97) discard;

  // The sky behind the fragment, looked up once for the three places that blend toward it.
  vec3 backdrop = sky_backdrop(v_world);

  // A surface seen from behind paints as unlit rock fading into the fog.
  if (peek && !(arm == 0u && watery)) {
    frag_color = vec4(mix(globals.fog_color.rgb * fog_a, backdrop, ext), 1.0);
    gl_FragDepth = plan_depth(v_world.xz);
    return;
  }

  vec3 base;
  float boost = light_boost(v_world);
  if (smooth_shading()) {
    vec2 p = v_world.xz - 0.5;
    ivec2 t0 = ivec2(floor(p));
    vec2 f = fract(p);
    float s = mix(mix(shade_at(t0), shade_at(t0 + ivec2(1, 0)), f.x),
                  mix(shade_at(t0 + ivec2(0, 1)), shade_at(t0 + ivec2(1, 1)), f.x), f.y);
    s = clamp(s + v_shade_wave + boost, 0.0, 63.0);
    float s0 = floor(s);
    float s1 = min(s0 + 1.0, 63.0);
    base = mix(grade_linear(src, s0, layer), grade_linear(src, s1, layer), fract(s));
  } else {
    float shade = clamp(roundEven(shade_at(tile) + v_shade_wave + boost), 0.0, 63.0);
    base = grade_linear(src, shade, layer);
  }
  vec3 lit = base * v_light;
  vec3 target = (arm == 2u && fog_a > 0.0) ? backdrop : globals.fog_color.rgb;
  vec3 rgb = mix(lit, target, fog_a);

  if (sea_reflection() && arm == 0u && watery) {
    float water = clamp((0.6 - v_world.y) / 0.4, 0.0, 1.0);
    float level = ruv_smoothstep(0.5, 0.77, abs(normalize(normal).y));
    if (water > 0.0) {
      vec2 sp = v_world.xz * SHORE_RES - 0.5;
      vec2 s0 = floor(sp);
      vec2 sf = sp - s0;
      float v[4];
      for (int i = 0; i < 4; ++i) {
        v[i] = texelFetch(t_shore, (ivec2(s0) + ivec2(i % 2, i / 2)) & 1023, 0).r;
      }
      float shore = mix(mix(v[0], v[1], sf.x), mix(v[2], v[3], sf.x), sf.y) * SHORE_MAX;
      float haze = 1.0 - ruv_smoothstep(0.25, 2.2, shore) * level;
      vec4 rest = globals.view_proj * vec4(flat_world, 1.0);
      vec2 rest_px = vec2(rest.x / rest.w + 1.0, 1.0 - rest.y / rest.w) * 0.5 * globals.viewport.xy;
      float wob = v_shade_wave * globals.viewport.y * 0.0006;
      vec2 uv = (rest_px + vec2(wob)) / globals.viewport.xy;
      vec3 tint = vec3(0.60, 0.78, 1.20);
      vec3 mirror = textureLod(t_mirror, uv, 0.0).rgb * tint;
      float sky_boost = globals.atlas.z == 1u ? 1.3 : 1.0;
      vec3 sheen = mix(mirror, globals.fog_color.rgb * sky_boost * tint, haze);
      rgb = mix(rgb, sheen, 0.5 * water * (1.0 - fog_a));
    }
  }
  if (ext > 0.0) rgb = mix(rgb, backdrop, ext);
  frag_color = vec4(rgb, 1.0);
  gl_FragDepth = plan_depth(v_world.xz);
}
#endif
