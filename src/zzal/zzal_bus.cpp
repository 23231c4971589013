// The bus graph: buses with their effect slots and gain, the effect registry,
// emitter routing, and the mix of the buses into the output.
#include <algorithm>
#include <atomic>

#include "zzal/zzal_mix.h"
#include "zzal/zzal_voices.h"

namespace zzal {

BusGraph* g_busGraph = nullptr;

namespace {
void Add(float* into, const float* from, size_t count) {
    for (size_t i = 0; i < count; ++i) into[i] += from[i];
}

void RunChain(MixBus& bus, int32_t channels, int32_t frames) {
    float* data = bus.buffer.Data();
    // A bypassed effect still runs: its filters, envelopes and delay lines keep moving.
    for (auto& slot : bus.slots)
        if (slot) slot->Process(data, channels, frames);
    bus.gain.Process(data, channels, frames);
}
}  // namespace

BusGraph::BusGraph() { main.id = 0; }

BusGraph::~BusGraph() {
    for (MixBus* b : buses) delete b;
}

uint32_t BusGraph::CreateBus() {
    ScopedLock hold(lock);
    auto* b = new MixBus;
    b->id = m_nextBusId++;
    buses.push_back(b);
    return b->id;
}

void BusGraph::DestroyBus(MixBus* bus) {
    if (!bus || bus == &main) return;
    ScopedLock hold(lock);
    const std::vector<AudioEmitter*> moving = bus->emitters;
    for (AudioEmitter* e : moving) Route(e, &main);
    buses.erase(std::remove(buses.begin(), buses.end(), bus), buses.end());
    delete bus;
}

MixBus* BusGraph::FindBus(uint32_t id) {
    ScopedLock hold(lock);
    if (id == main.id) return &main;
    for (MixBus* b : buses)
        if (b->id == id) return b;
    return nullptr;
}

int32_t BusGraph::RegisterEffect(int32_t kind, const double* parameters, int32_t rate, int32_t channels) {
    std::shared_ptr<AudioEffect> e = CreateEffect(kind, parameters, rate, channels);
    if (!e) return -1;
    ScopedLock hold(lock);
    effects[e->id] = e;
    return e->id;
}

void BusGraph::UnregisterEffect(int32_t id) {
    ScopedLock hold(lock);
    effects.erase(id);
}

std::shared_ptr<AudioEffect> BusGraph::FindEffect(int32_t id) {
    ScopedLock hold(lock);
    auto it = effects.find(id);
    return it == effects.end() ? nullptr : it->second;
}

void BusGraph::SetSlot(MixBus* bus, int32_t slot, std::shared_ptr<AudioEffect> effect) {
    if (!bus || slot < 0 || slot > 7) return;
    ScopedLock hold(lock);
    bus->slots[slot] = std::move(effect);
}

std::shared_ptr<AudioEffect> BusGraph::GetSlot(MixBus* bus, int32_t slot) {
    if (!bus || slot < 0 || slot > 7) return {};
    ScopedLock hold(lock);
    return bus->slots[slot];
}

void BusGraph::Route(AudioEmitter* e, MixBus* bus) {
    if (!e || !bus || e->bus == bus) return;
    ScopedLock hold(lock);
    if (e->bus) {
        auto& old = e->bus->emitters;
        old.erase(std::remove(old.begin(), old.end(), e), old.end());
    }
    if (std::find(bus->emitters.begin(), bus->emitters.end(), e) == bus->emitters.end()) bus->emitters.push_back(e);
    e->SetBus(bus);
}

void BusGraph::SetBypass(MixBus* bus, bool on) {
    ScopedLock hold(lock);
    bus->bypass = on ? 1 : 0;
}
bool BusGraph::GetBypass(MixBus* bus) {
    ScopedLock hold(lock);
    return bus->bypass != 0;
}
float BusGraph::GetGain(MixBus* bus) {
    ScopedLock hold(lock);
    return float(bus->gain.target);
}
void BusGraph::SetGain(MixBus* bus, float gain) {
    ScopedLock hold(lock);
    bus->gain.Update(1, double(gain));
}

void BusGraph::DeviceChanged(int32_t rate, int32_t channels) {
    ScopedLock hold(lock);
    for (auto& [id, e] : effects) e->Reset(rate, channels);
}

void BusGraph::Resize(int32_t sourceChannels, int32_t outputChannels, int32_t frames) {
    scratch.Resize(sourceChannels, frames);
    direct.Resize(outputChannels, frames);
    main.buffer.Resize(outputChannels, frames);
    for (MixBus* b : buses) b->buffer.Resize(outputChannels, frames);
}

void BusGraph::Mix(float* out, int32_t channels, int32_t frames) {
    const size_t count = size_t(channels) * size_t(frames);
    for (MixBus* b : buses) {
        if (!b->bypass && !b->emitters.empty()) RunChain(*b, channels, frames);
        Add(main.buffer.Data(), b->buffer.Data(), count);
    }
    if (!main.bypass) RunChain(main, channels, frames);
    Add(out, main.buffer.Data(), count);
}

// ---- emitters ---------------------------------------------------------------------------------

void AudioEmitter::Reset() {
    for (float& x : position) x = 0.0f;
    for (float& x : velocity) x = 0.0f;
    active = false;
    referenceDistance = 100.0f;
    maxDistance = 100000.0f;
    falloffFactor = 1.0f;
    gain.Set(1.0f, 0);
    pitch = 1.0f;
    listenerMask = 1;
    noises.clear();
    if (g_busGraph) g_busGraph->RouteToMain(this);
}

size_t AudioEmitter::AddNoise(AudioNoise* n) {
    for (size_t i = 0; i < noises.size(); ++i)
        if (!noises[i] || !noises[i]->active) {
            noises[i] = n;
            return i;
        }
    noises.push_back(n);
    return noises.size() - 1;
}

void AudioEmitter::RemoveNoise(AudioNoise* n) {
    for (AudioNoise*& slot : noises)
        if (slot == n) {
            slot = nullptr;
            n->emitter = nullptr;
        }
}

void AudioEmitter::SetBus(MixBus* b) {
    bus = b;
    for (AudioNoise* n : noises)
        if (n) Al_SourcePointer(Noise_Source(n), 0x102A, b);
}

}  // namespace zzal
