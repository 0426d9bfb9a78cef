// The shader program registry: builds every program of the pipeline into the
// handles of gpu_state.h, finds the largest blur and median radii the driver
// accepts, configures the radius items from them, and test-compiles the
// sources supplied by remote configuration.
//
// loadShaders() runs at every image load. Programs are kept in a cache keyed
// by their name and source text, so a later load rebuilds only what changed;
// the reports of every load (analytics exceptions for failures, the radius
// dimensions, the timing) are the same as for a fresh build. Programs that
// are not cached yet are compiled together, letting the driver link them in
// parallel, before the registry walks its fixed order.
//
// GL thread only. The cache and the handles are process-wide (gpu_state.h).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/gl.h"
#include "engine/program.h"
#include "engine/texture.h"
#include "gpu/shader_sources.h"

// The full-screen quad every program draws: a triangle strip of four
// vertices, texture coordinate (0, 0) at the bottom-left.
extern const GLfloat mVerticesData[12];  // (x, y, z) per vertex
extern const GLfloat textureCoords[8];   // (u, v) per vertex
constexpr int VERTICES_DATA_STRIDE_BYTES = 12;
constexpr int TEXTURE_DATA_STRIDE_BYTES = 8;

// Builds one program. Null when it failed to compile or link; the failure is
// then reported (analytics exception "<name> FAIL ..."). `name` is only used
// in reports. The returned state is autoreleased plus one retain owned by
// the caller (release it when dropping it). Always compiles: no cache.
eng::ProgramState* initShaderGetHandle(const std::string& name, const shaderPair& pair);

// Builds or rebuilds the whole registry (see above).
//
// The radius search is remembered across launches in the data directory
// ("shader_search.json", written atomically): the outcome of every program
// of the registry (the failures with their logs) under a key of the GL
// renderer, its version, a hash of the sources as compiled and the setting
// "gl.refuse_programs". A load that finds a file with its own key compiles
// none of the registry's programs: their handles are deferred states that
// compile at their first draw, the failed ones are null, and the reports,
// limits and item configuration are those of the search it remembers. A
// missing, corrupt or mismatched file is ignored (a corrupt one with a log
// line); that load searches as a first launch does and writes the file.
// Setting "gpu.remember_search" = 0 turns this off. The remote test
// programs are always compiled at the load.
void loadShaders();

// The plain blur program of radius index `index` (add: RGB, else lightness
// only), built on the first call in this context and kept in the cache
// beside the registry's programs. Null when the index is outside the radii
// the load found or the build failed (logged once); callers then draw the
// full program, which gives the same bytes at wf = ef = 0.
eng::ProgramState* plainBlurProgram(bool add, int index);
// The table lookup of the lights and colours passes (stateTableLookup),
// built in the same way; null before a load or when its build failed, and
// the tone programs then draw the pixels themselves.
eng::ProgramState* tableLookupProgram();
// The lookups and the return to RGB in one pass (stateToRGBThroughTables),
// built in the same way; null as above, and the passes then draw the
// lookups and toRGB apart.
eng::ProgramState* toRGBThroughTablesProgram();

// Every program the passes can draw after the last load, by name: the
// single programs, the table lookup, the blur and median radii within the
// limits and the plain blur programs of those radii (the programs built at
// their first use are built now when they are not yet).
// Null handles are left out. For warming the driver's code cache.
std::vector<std::pair<std::string, eng::ProgramState*>> drawablePrograms();
// The same programs as sources, building nothing: a plain blur program not
// built yet is listed, one whose build failed is not. For drawing copies of
// them in another context (warm_up.h).
struct DrawableProgram {
  std::string name;
  shaderPair pair;
  int radius = 0;  // of a blur or median program; 0 for the single programs
};
std::vector<DrawableProgram> drawableProgramSources();

// The add-noise program's grain picture ("rgbnoise2.png", noiseTexture),
// decoded and uploaded at the first call in this context; null, with one
// log line, when it cannot be loaded (the next try is in a new context).
eng::Texture* grainTexture();
// Decodes the grain picture on a worker thread, so that the first
// grainTexture() in this context only waits for what is left of that and
// uploads it. Nothing when it is loaded, tried or under way. GL thread.
void prefetchGrainTexture();

// After a lost GL context: forgets every cached program and the noise
// texture without deleting their GL names, and clears the handles. The next
// loadShaders() builds everything again in the new context.
void forgetShaderPrograms();

// Deletes every cached program and clears the handles and limits (tests and
// benchmarks that need a cold load; a live context is required).
void releaseShaderPrograms();

// The programs a remote shader-test document asks for, each named name +
// "_" + version; nothing (with one log line) when the document is too large,
// nested too deeply or not of the expected shape: then none of it is tested.
struct TestShader {
  std::string name;
  shaderPair pair;
};
std::vector<TestShader> parseTestDocument(const std::string& text);

// What the last loadShaders() did.
struct ShaderLoadStats {
  int compiled = 0;   // programs compiled by this load
  int reused = 0;     // programs taken from the cache
  int deferred = 0;   // outcomes taken from the remembered search
  bool remembered = false;  // the remembered search was used
  long milliseconds = 0;
};
const ShaderLoadStats& lastShaderLoadStats();

// The remembered search file (see loadShaders()).
constexpr int kShaderSearchFormat = 1;
constexpr uint64_t kMaxSearchFileBytes = 4 * 1024 * 1024;  // far above any real one
struct ShaderSearchKey {
  std::string renderer, version, sources, refused;
};
bool operator==(const ShaderSearchKey& a, const ShaderSearchKey& b);
// The key of the last load's programs (also when the search is not remembered).
const ShaderSearchKey& lastShaderSearchKey();
struct ShaderSearch {
  ShaderSearchKey key;
  int blurRadii = 0, noiseRadii = 0;  // the counts B and N of the walk
  std::vector<std::pair<std::string, eng::ProgramBuild>> failures;  // name, logs
};
enum class ShaderSearchRead { used, missing, corrupt, mismatch };
std::string shaderSearchPath();
// `out` gets the file's content when it is whole and consistent (used or
// mismatch); the load uses it only when its key is `key`.
ShaderSearchRead readShaderSearch(const std::string& path, const ShaderSearchKey& key, ShaderSearch& out);
bool writeShaderSearch(const std::string& path, const ShaderSearch& search);
