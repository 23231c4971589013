// The particle step: matrix, life, motion, appearance, timers and emission.
#include "runner/particle/particle_update.h"

#include <cmath>
#include <cstring>

#include "runner/base/console.h"
#include "runner/base/error_raise.h"
#include "runner/base/kv_assert.h"
#include "runner/base/main_thread.h"
#include "runner/base/random.h"
#include "runner/code/profiler.h"
#include "runner/draw/colour.h"
#include "runner/particle/particle.h"
#include "runner/room/layer.h"
#include "runner/room/layer_manager.h"
#include "runner/room/room.h"
#include "runner/sprite/sprite.h"

const char* const kParticleSelfSpawnError = "Error: a particle cannot spawn another of the same type";

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Set when a step spawn of the particle's own type was refused in this step.
bool g_selfSpawnRefused = false;

inline float Linear(float a, float b) {
    return b - a <= 0 ? a : float(a + Random_Real(1.0) * (b - a));
}

inline float Fold(float x) { return (x > 2.0f ? 4.0f - x : x) - 1.0f; }

inline int32_t PositiveMod(int64_t k, int32_t m) {
    const int64_t r = k % m;
    return int32_t(r < 0 ? r + m : r);
}

uint32_t HsvColour(float h, float s, float v) { return Colour_HSVToRGB(Colour_ClampHSV(h, s, v)); }

void ComputeColour(CParticle& p) {
    const int32_t* c = p.colourParams;
    if (p.age < 1 || p.life < 1) {
        switch (p.colourMode) {
            case 0:
            case 1:
            case 2: p.colour = uint32_t(c[0]); break;
            case 3: {
                const int32_t r = Particle_ToInt(Linear(float(c[0]), float(c[1])));
                const int32_t g = Particle_ToInt(Linear(float(c[2]), float(c[3])));
                const int32_t b = Particle_ToInt(Linear(float(c[4]), float(c[5])));
                p.colour = Colour_MakeRGB(r, g, b);
                break;
            }
            case 4: {
                const int32_t h = Particle_ToInt(Linear(float(c[0]), float(c[1])));
                const int32_t s = Particle_ToInt(Linear(float(c[2]), float(c[3])));
                const int32_t v = Particle_ToInt(Linear(float(c[4]), float(c[5])));
                p.colour = HsvColour(float(h), float(s), float(v));
                break;
            }
            case 5: p.colour = Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), float(Random_Real(1.0))); break;
            default: break;
        }
        return;
    }
    switch (p.colourMode) {
        case 0: p.colour = uint32_t(c[0]); break;
        case 1: p.colour = Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), std::fmin(1.0f, float(p.age) / float(p.life))); break;
        case 2: {
            const float t = std::fmin(2.0f, 2.0f * float(p.age) / float(p.life));
            p.colour = t < 1 ? Colour_Merge(uint32_t(c[0]), uint32_t(c[1]), t)
                             : Colour_Merge(uint32_t(c[1]), uint32_t(c[2]), t - 1);
            break;
        }
        default: break;
    }
}

// A spawn count by the death and step rule: positive n spawns n, negative -n
// one with chance 1/n.
inline int32_t SpawnCount(int32_t number) {
    if (number > 0) return number;
    if (number < 0) return int32_t(Random_Real(1.0) * double(-int64_t(number))) == 0 ? 1 : 0;
    return 0;
}

void BuildMatrix(CParticleSystem* s) {
    float sx = 1, sy = 1, ex = 0, ey = 0, degrees = s->angle;
    if (CRoom* room = Room_Current(); room && s->element >= 0) {
        CLayerElement* e = LayerManager_GetElementById(room, s->element);
        if (e && e->Kind() == LAYER_ELEMENT_PARTICLE) {
            auto* pe = static_cast<CLayerParticleElement*>(e);
            sx = pe->xscale;
            sy = pe->yscale;
            ex = pe->x;
            ey = pe->y;
            degrees += pe->angle;
        }
    }
    const double r = double(degrees) * kDegToRad;
    const float c = float(std::cos(r)), sn = float(std::sin(r));
    float* m = s->matrix;
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = sx * c;
    m[1] = -sx * sn;
    m[4] = sy * sn;
    m[5] = sy * c;
    m[10] = 1;
    m[15] = 1;
    const float tx = -(s->x + s->xorigin), ty = -(s->y + s->yorigin);
    m[12] = tx * m[0] + ty * m[4] + ex + s->x;
    m[13] = tx * m[1] + ty * m[5] + ey + s->y;
}

void LifePass(CParticleSystem* s, CParticleEmitter* e) {
    // Particles appended by this pass are visited too; generations are the
    // runs appended while the previous run was visited.
    int32_t generation = 0;
    int32_t generationEnd = e->particleCount;
    for (int32_t i = 0; i < e->particleCount; ++i) {
        if (i == generationEnd) {
            ++generation;
            generationEnd = e->particleCount;
        }
        const bool maySpawn = generation < kParticleMaxSpawnGenerations;
        CParticle* p = &e->particles[i];
        ++p->age;
        const CParticleType* t = ParticleType_Get(p->type);
        if (p->age >= p->life) {
            p->alive = false;
            if (t && t->deathNumber != 0 && maySpawn) {
                const float x = p->x, y = p->y;
                const int32_t type = t->deathType;
                const int32_t n = SpawnCount(t->deathNumber);
                if (n > 0) Particle_Create(s, e, x, y, type, n, false, 0);
            }
            continue;
        }
        if (t && t->stepNumber != 0 && maySpawn) {
            if (t->stepType == p->type) {
                g_selfSpawnRefused = true;
                continue;
            }
            const float x = p->x, y = p->y;
            const int32_t type = t->stepType;
            const int32_t n = SpawnCount(t->stepNumber);
            if (n > 0) Particle_Create(s, e, x, y, type, n, false, 0);
        }
    }
    // Ordered compaction; the records past the count stay for reuse.
    CParticle* ps = e->particles;
    int32_t kept = 0;
    for (int32_t i = 0; i < e->particleCount; ++i) {
        if (!ps[i].alive) continue;
        if (kept != i) std::swap(ps[kept], ps[i]);
        ++kept;
    }
    e->particleCount = kept;
}

void MotionPass(CParticleEmitter* e) {
    CParticle* ps = e->particles;
    for (int32_t i = 0; i < e->particleCount; ++i) {
        CParticle& p = ps[i];
        const CParticleType* t = ParticleType_Get(p.type);
        if (!t) continue;
        p.xprevious = p.x;
        p.yprevious = p.y;
        p.speed += t->speedIncr;
        if (p.speed < 0) p.speed = 0;
        p.direction += t->dirIncr;
        p.angle += t->angIncr;
        if (t->gravAmount != 0) {
            const double d = double(p.direction) * kDegToRad, g = double(t->gravDir) * kDegToRad;
            const float vx = float(std::cos(d) * p.speed + std::cos(g) * t->gravAmount);
            const float vy = float(-(std::sin(d) * p.speed + std::sin(g) * t->gravAmount));
            if (vx != 0) {
                const float a = float(std::atan2(double(vy), double(vx)) * kRadToDeg);
                p.direction = a <= 0 ? -a : 360.0f - a;
            } else if (vy > 0) {
                p.direction = 270;
            } else if (vy < 0) {
                p.direction = 90;
            }
            p.direction -= 360.0f * std::floor(p.direction / 360.0f);
            p.speed = std::sqrt(vx * vx + vy * vy);
        }
        float speed = p.speed, direction = p.direction;
        if (t->speedWiggle != 0) speed += Fold(float(PositiveMod(int64_t(p.age) + 4 * int64_t(p.seed), 20)) / 5.0f) * t->speedWiggle;
        if (t->dirWiggle != 0) direction += Fold(float(PositiveMod(int64_t(p.age) + 3 * int64_t(p.seed), 24)) / 6.0f) * t->dirWiggle;
        const double d = double(direction) * kDegToRad;
        p.x += float(std::cos(d) * speed);
        p.y -= float(std::sin(d) * speed);
    }
}

void AppearancePass(CParticleEmitter* e) {
    CParticle* ps = e->particles;
    for (int32_t i = 0; i < e->particleCount; ++i) {
        CParticle& p = ps[i];
        const CParticleType* t = ParticleType_Get(p.type);
        if (!t) continue;
        p.xsize += t->sizeXIncr;
        if (p.xsize < 0) p.xsize = 0;
        p.ysize += t->sizeYIncr;
        if (p.ysize < 0) p.ysize = 0;
        ComputeColour(p);
        const float q = p.life <= 0 ? 1.0f : 2.0f * float(p.age) / float(p.life);
        p.alpha = q < 1 ? (1 - q) * t->alpha[0] + q * t->alpha[1] : (q - 1) * t->alpha[2] + (2 - q) * t->alpha[1];
        if (t->sprite < 0) continue;
        const CSprite* sprite = Sprite_Get(t->sprite);
        if (!sprite || sprite->numFrames < 1) continue;
        if (!t->animate) {
            p.frame = float(p.firstFrame);
        } else if (t->stretch) {
            p.frame = p.life > 0 ? float(p.age) * float(sprite->numFrames) / float(p.life) + float(p.firstFrame)
                                 : float(p.firstFrame);
        } else {
            p.frame += sprite->kind == SPRITE_KIND_SKELETAL ? float(1.0 / Particle_GameSpeed()) : 1.0f;
        }
    }
}

inline void CountDown(double* value, int32_t unit) {
    if (unit == PARTICLE_UNIT_FRAMES) *value -= 1;
    else *value -= double(float(double(Particle_DeltaTime()) * 1e-6));
}

void DrawFromRange(double minimum, double maximum, int32_t unit, double* out) {
    const double lo = minimum < maximum ? minimum : maximum;
    const double hi = minimum < maximum ? maximum : minimum;
    if (hi - lo == 0) {
        *out = lo;
    } else if (unit == PARTICLE_UNIT_FRAMES) {
        // A range narrower than one frame has no whole frame to draw from.
        const int32_t width = Particle_ToInt(hi - lo);
        *out = width > 0 ? lo + double(Random_IntBelow(width)) : lo;
    } else {
        *out = lo + Random_Real(hi - lo);
    }
}

}  // namespace

float Particle_Wiggle(int32_t k) {
    KV_ASSERT(Thread_IsMain());
    return Fold(float(PositiveMod(k, 16)) * 0.25f);
}

float Particle_Distribute(float minimum, float maximum, int32_t distribution) {
    KV_ASSERT(Thread_IsMain());
    const float r = maximum - minimum;
    if (r <= 0) return minimum;
    if (distribution != 1 && distribution != 2) return float(minimum + Random_Real(1.0) * r);
    float s = 0;
    for (;;) {
        s = float((Random_Real(1.0) - 0.5) * 6.0);
        const float p = std::exp(-(s * s) * 0.5f);
        const double u = Random_Real(1.0);
        if (double(p) > u) break;
    }
    const float t = distribution == 1 ? s + 3.0f : (s < 0 ? s + 6.0f : s);
    return minimum + t * (1.0f / 6.0f) * r;
}

void Particle_Create(CParticleSystem* s, CParticleEmitter* e, float x, float y, int32_t type, int32_t count,
                     bool colourGiven, uint32_t colour) {
    KV_ASSERT(Thread_IsMain());
    if (count <= 0) return;
    e->Reserve(count);
    const CParticleType* t = ParticleType_Get(type);
    if (!t) return;
    const float turn = s->globalSpace ? float(std::atan2(double(s->matrix[4]), double(s->matrix[0])) * kRadToDeg) : 0;
    for (int32_t n = 0; n < count && e->particleCount < e->particleCapacity; ++n) {
        CParticle& p = e->particles[e->particleCount];
        p.alive = true;
        p.type = type;
        p.x = p.xprevious = x;
        p.y = p.yprevious = y;
        p.speed = Linear(t->speedMin, t->speedMax);
        p.direction = Linear(t->dirMin, t->dirMax);
        p.angle = Linear(t->angMin, t->angMax);
        p.age = 0;
        p.life = Particle_ToInt(Linear(float(t->lifeMin), float(t->lifeMax)));
        p.colourMode = t->colourMode;
        std::memcpy(p.colourParams, t->colour, sizeof t->colour);
        std::memcpy(p.colourParams + 3, t->colourExtra, sizeof t->colourExtra);
        ComputeColour(p);
        p.alpha = t->alpha[0];
        const float g = Linear(0, 1);
        p.xsize = t->sizeXMin + g * (t->sizeXMax - t->sizeXMin);
        p.ysize = t->sizeYMin + g * (t->sizeYMax - t->sizeYMin);
        p.firstFrame = t->random ? int32_t(Random_IntBelow(10000)) : t->frame;
        p.frame = float(p.firstFrame);
        if (s->globalSpace) p.direction += turn;
        p.seed = int32_t(Random_IntBelow(100000));
        if (colourGiven) {
            p.colourMode = 0;
            p.colourParams[0] = int32_t(colour);
            p.colour = colour;
        }
        ++e->particleCount;
    }
}

void ParticleEmitter_BurstRegion(CParticleSystem* s, CParticleEmitter* e, float x, float y, float width, float height,
                                 int32_t shape, int32_t distribution, int32_t type, float number) {
    KV_ASSERT(Thread_IsMain());
    float n = number;
    if (e->relative) n = width * height * n * 3e-5f;
    if (n < 0) {
        // Above -1 there is no whole chance to draw: nothing is emitted.
        const int32_t k = Particle_ToInt(-n);
        if (k <= 0 || Random_IntBelow(k) != 0) return;
        n = 1;
    }
    if (!(n < 2147483520.0f)) return;
    int32_t m = Particle_ToInt(n);
    const float f = n - float(m);
    if (f > 0 && Random_Real(1.0) <= f) ++m;
    if (m <= 0) return;
    e->Reserve(m);
    float cx = x, cy = y, ax = width, ay = 0, bx = 0, by = height;
    if (s->globalSpace) {
        const float* mt = s->matrix;
        const float px = x + s->x, py = y + s->y;
        cx = px * mt[0] + py * mt[4] + mt[12];
        cy = px * mt[1] + py * mt[5] + mt[13];
        ax = width * mt[0];
        ay = width * mt[1];
        bx = height * mt[4];
        by = height * mt[5];
    }
    for (int32_t made = 0; made < m;) {
        float u = Particle_Distribute(0, 1, distribution);
        float v = Particle_Distribute(0, 1, distribution);
        if (distribution == 2 && shape != 3) {
            if (Random_Real(1.0) < 0.5) u = float(Random_Real(1.0));
            else v = float(Random_Real(1.0));
        }
        if (shape == 1 && (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) > 0.25f) continue;
        if (shape == 2 && std::fabs(u - 0.5f) + std::fabs(v - 0.5f) > 0.5f) continue;
        if (shape == 3) v = u;
        Particle_Create(s, e, cx + u * ax + v * bx, cy + u * ay + v * by, type, 1, false, 0);
        ++made;
    }
}

void ParticleEmitter_Burst(int32_t systemId, int32_t emitter, int32_t type, float number) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(systemId);
    CParticleEmitter* e = ParticleEmitter_Get(systemId, emitter);
    if (!s || !e || !e->enabled) return;
    ParticleEmitter_BurstRegion(s, e, e->xmin, e->ymin, e->xmax - e->xmin, e->ymax - e->ymin, e->shape,
                                e->distribution, type, number);
}

void ParticleEmitter_RerollDelay(CParticleEmitter* e) {
    KV_ASSERT(Thread_IsMain());
    DrawFromRange(e->delayMin, e->delayMax, e->delayUnit, &e->currentDelay);
}

void ParticleEmitter_RerollInterval(CParticleEmitter* e) {
    KV_ASSERT(Thread_IsMain());
    DrawFromRange(e->intervalMin, e->intervalMax, e->intervalUnit, &e->currentInterval);
}

void ParticleEmitter_SetDelay(int32_t systemId, int32_t emitter, float minimum, float maximum, int32_t unit) {
    KV_ASSERT(Thread_IsMain());
    CParticleEmitter* e = ParticleEmitter_Get(systemId, emitter);
    if (!e) return;
    e->delayMin = minimum;
    e->delayMax = maximum;
    e->delayUnit = unit;
    ParticleEmitter_RerollDelay(e);
}

void ParticleEmitter_SetInterval(int32_t systemId, int32_t emitter, float minimum, float maximum, int32_t unit) {
    KV_ASSERT(Thread_IsMain());
    CParticleEmitter* e = ParticleEmitter_Get(systemId, emitter);
    if (!e) return;
    e->intervalMin = minimum;
    e->intervalMax = maximum;
    e->intervalUnit = unit;
    ParticleEmitter_RerollInterval(e);
}

void ParticleSystem_Update(int32_t id, bool fromScript) {
    KV_ASSERT(Thread_IsMain());
    CParticleSystem* s = ParticleSystem_Find(id);
    if (!s) return;
    g_selfSpawnRefused = false;
    BuildMatrix(s);
    for (int32_t n = 0; n < s->EmitterCount(); ++n) {
        CParticleEmitter* e = s->emitters[size_t(n)];
        if (!e->enabled || !(e->inUse || e->dying)) continue;
        LifePass(s, e);
        MotionPass(e);
        AppearancePass(e);
        if (e->currentDelay > 0) {
            CountDown(&e->currentDelay, e->delayUnit);
            if (e->currentDelay <= 0) ParticleEmitter_Burst(id, n, e->parttype, e->number);
        } else {
            if (e->mode != PARTICLE_MODE_BURST) {
                CountDown(&e->currentInterval, e->intervalUnit);
                if (e->currentInterval <= 0) {
                    ParticleEmitter_Burst(id, n, e->parttype, e->number);
                    ParticleEmitter_RerollInterval(e);
                }
            }
            if (e->particleCount == 0) e->dying = false;
        }
    }
    if (!g_selfSpawnRefused) return;
    g_selfSpawnRefused = false;
    // The frame is not script code: the refusal is reported, the game goes on.
    if (fromScript) Error_RaiseText(kParticleSelfSpawnError);
    else GameConsole.Output("%s\n", kParticleSelfSpawnError);
}

void ParticleSystem_UpdateAll() {
    KV_ASSERT(Thread_IsMain());
    const ProfilerScope marker(PROFILE_PARTICLE_UPDATE_ALL);
    // A step makes and destroys no system, so the tables hold still.
    ParticleSystem_ForEach([](CParticleSystem* s) {
        if (s->automaticUpdate) ParticleSystem_Update(s->id);
    });
}
