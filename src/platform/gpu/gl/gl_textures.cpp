#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gpu/gl/gl_device.h"

GlFormat GlFormat_Of(int32_t format) {
    switch (format) {
        case kGpuFormat_RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        // GL keeps depth in the high 24 bits: uploads and readback repack.
        case kGpuFormat_Depth24Stencil8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
        case kGpuFormat_R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
        case kGpuFormat_R32F: return {GL_R32F, GL_RED, GL_FLOAT};
        // Blue in bits 0-3 up to alpha in 12-15 is BGRA read from the low bits.
        case kGpuFormat_RGBA4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        case kGpuFormat_R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case kGpuFormat_RG8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        case kGpuFormat_RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case kGpuFormat_RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
        case kGpuFormat_BC1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0};
        case kGpuFormat_BC2: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0};
        case kGpuFormat_BC3: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0};
        case kGpuFormat_BC7: return {GL_COMPRESSED_RGBA_BPTC_UNORM, 0, 0};
        default: return {};
    }
}

namespace {

// Engine depth-stencil words (depth bits 0-23, stencil 24-31) to GL's
// (depth bits 8-31, stencil 0-7) and back.
uint32_t ToGlDepth(uint32_t word) { return (word << 8) | (word >> 24); }
uint32_t FromGlDepth(uint32_t word) { return (word >> 8) | (word << 24); }

// Rows of `height` lines `rowBytes` apart, packed into `packed` (rowLength bytes each).
void Pack(const uint8_t* from, int64_t rowBytes, int64_t rowLength, int32_t rows, std::vector<uint8_t>& packed) {
    packed.resize(size_t(rowLength * rows));
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(packed.data() + r * rowLength, from + r * rowBytes, size_t(rowLength));
}

}  // namespace

void GlDevice::ActiveUnit(GLuint unit) {
    if (gl_.activeUnit == unit) return;
    glActiveTexture(GL_TEXTURE0 + unit);
    gl_.activeUnit = unit;
}

void GlDevice::BindWorkTexture(GLenum target, GLuint name) {
    ActiveUnit(kGl_Stages);
    glBindTexture(target, name);
}

GpuTexture* GlDevice::CreateTexture(const GpuTextureDesc& desc, const void* data, int64_t rowBytes) {
    lastResult_ = GpuTextureDesc_Check(desc, info_);
    if (lastResult_ != kGpu_Ok) return nullptr;
    const GlFormat f = GlFormat_Of(desc.format);
    auto* texture = new GlTexture;
    texture->desc = desc;
    texture->target = desc.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glGenTextures(1, &texture->name);
    BindWorkTexture(texture->target, texture->name);
    if (desc.samples > 1) {
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, desc.samples, f.internal, desc.width, desc.height, GL_TRUE);
    } else {
        // Every level exists and the mip range says so: the texture is complete
        // whatever filter samples it.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipLevels - 1);
        for (int32_t level = 0; level < desc.mipLevels; ++level) {
            const int32_t w = GpuFormat_LevelSize(desc.width, level), h = GpuFormat_LevelSize(desc.height, level);
            if (f.format == 0)
                glCompressedTexImage2D(GL_TEXTURE_2D, level, f.internal, w, h, 0,
                                       GLsizei(GpuFormat_LevelBytes(desc.format, w, h)), nullptr);
            else glTexImage2D(GL_TEXTURE_2D, level, GLint(f.internal), w, h, 0, f.format, f.type, nullptr);
        }
    }
    lastResult_ = TakeError();
    Wrote(texture);
    if (lastResult_ == kGpu_Ok && data)
        lastResult_ = UploadTexture(texture, 0, 0, 0, desc.width, desc.height, data, rowBytes);
    if (lastResult_ != kGpu_Ok) {
        glDeleteTextures(1, &texture->name);
        delete texture;
        return nullptr;
    }
    return texture;
}

void GlDevice::DestroyTexture(GpuTexture* texture) {
    auto* t = static_cast<GlTexture*>(texture);
    if (!t) return;
    if (t == windowTexture_) LeaveWindow(false);
    BeforeWrite(t, true);
    DropAlias(t);
    Forget(t, true, true);
    for (GlTexture*& target : targets_)
        if (target == t) target = nullptr;
    DropFbos(t->name);
    for (int32_t stage = 0; stage < kGl_Stages; ++stage)
        if (gl_.textures[stage] == t->name) gl_.textures[stage] = 0;  // deleting unbinds it
    glDeleteTextures(1, &t->name);
    delete t;
}

int32_t GlDevice::UploadTexture(GpuTexture* texture, int32_t level, int32_t x, int32_t y, int32_t width, int32_t height,
                                const void* data, int64_t rowBytes) {
    auto* t = static_cast<GlTexture*>(texture);
    if (!t || !data || t->desc.samples > 1 || !GpuTexture_RectInside(t->desc, level, x, y, width, height))
        return kGpu_ErrorInvalidArg;
    const GpuTextureDesc& desc = t->desc;
    // Level 0 keeps what the upload does not cover.
    if (level == 0) {
        if (t == windowTexture_) LeaveWindow(true);
        Materialise(t);
        BeforeWrite(t, false);
        SettleAll(t);
        Wrote(t);
    }
    const GlFormat f = GlFormat_Of(desc.format);
    const int64_t rowLength = GpuFormat_RowBytes(desc.format, width);
    if (rowBytes == 0) rowBytes = rowLength;
    if (rowBytes < rowLength) return kGpu_ErrorInvalidArg;
    const auto* bytes = static_cast<const uint8_t*>(data);
    BindWorkTexture(GL_TEXTURE_2D, t->name);
    if (f.format == 0) {
        const int32_t blockRows = (height + 3) / 4;
        std::vector<uint8_t> packed;
        if (rowBytes != rowLength) {
            Pack(bytes, rowBytes, rowLength, blockRows, packed);
            bytes = packed.data();
        }
        glCompressedTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, f.internal, GLsizei(rowLength * blockRows),
                                  bytes);
        return TakeError();
    }
    const int32_t pixelBytes = GpuFormat_PixelBytes(desc.format);
    std::vector<uint8_t> repacked;
    if (desc.format == kGpuFormat_Depth24Stencil8) {
        Pack(bytes, rowBytes, rowLength, height, repacked);
        for (size_t at = 0; at < repacked.size(); at += 4) {
            uint32_t word;
            std::memcpy(&word, repacked.data() + at, 4);
            word = ToGlDepth(word);
            std::memcpy(repacked.data() + at, &word, 4);
        }
        bytes = repacked.data();
        rowBytes = rowLength;
    } else if (rowBytes % pixelBytes != 0) {
        // A pitch GL cannot express in pixels: pack the rows first.
        Pack(bytes, rowBytes, rowLength, height, repacked);
        bytes = repacked.data();
        rowBytes = rowLength;
    }
    if (rowBytes != rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowBytes / pixelBytes));
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, f.format, f.type, bytes);
    if (rowBytes != rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return TakeError();
}

// Reads from level 0 of whatever `fbo` has attached (colour 0 or depth-stencil).
int32_t GlDevice::ReadPixels(GLuint fbo, bool depth, const GpuTextureDesc& desc, int32_t x, int32_t y, int32_t width,
                             int32_t height, void* out, int64_t rowBytes) {
    const GlFormat f = GlFormat_Of(desc.format);
    const int32_t pixelBytes = GpuFormat_PixelBytes(desc.format);
    const int64_t rowLength = int64_t(width) * pixelBytes;
    if (rowBytes == 0) rowBytes = rowLength;
    if (rowBytes < rowLength) return kGpu_ErrorInvalidArg;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    std::vector<uint8_t> staging;
    void* target = out;
    const bool direct = !depth && rowBytes % pixelBytes == 0;
    if (!direct) {
        staging.resize(size_t(rowLength * height));
        target = staging.data();
    } else if (rowBytes != rowLength) {
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowBytes / pixelBytes));
    }
    glReadPixels(x, y, width, height, f.format, f.type, target);
    if (direct && rowBytes != rowLength) glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    const int32_t error = TakeError();
    if (error != kGpu_Ok || direct) return error;
    auto* o = static_cast<uint8_t*>(out);
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* row = o + r * rowBytes;
        std::memcpy(row, staging.data() + r * rowLength, size_t(rowLength));
        if (!depth) continue;
        for (int64_t at = 0; at < rowLength; at += 4) {
            uint32_t word;
            std::memcpy(&word, row + at, 4);
            word = FromGlDepth(word);
            std::memcpy(row + at, &word, 4);
        }
    }
    return kGpu_Ok;
}

int32_t GlDevice::ReadTexture(GpuTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out,
                              int64_t rowBytes) {
    GlTexture* t = texture ? static_cast<GlTexture*>(texture) : &backBuffer_;
    const GpuTextureDesc& desc = t->desc;
    if (!out || desc.samples > 1 || !GpuTexture_RectInside(desc, 0, x, y, width, height)) return kGpu_ErrorInvalidArg;
    if (t == windowTexture_) LeaveWindow(true);
    Materialise(t);
    SettleAll(t);
    if (!texture) return ReadPixels(backFbo_, false, desc, x, y, width, height, out, rowBytes);
    if (GpuFormat_BlockBytes(desc.format)) {
        // Blocks cannot be read through a framebuffer: fetch the level, copy the rectangle.
        const int64_t levelRow = GpuFormat_RowBytes(desc.format, desc.width);
        std::vector<uint8_t> level(size_t(GpuFormat_LevelBytes(desc.format, desc.width, desc.height)));
        BindWorkTexture(GL_TEXTURE_2D, t->name);
        glGetCompressedTexImage(GL_TEXTURE_2D, 0, level.data());
        const int32_t error = TakeError();
        if (error != kGpu_Ok) return error;
        const int64_t rowLength = GpuFormat_RowBytes(desc.format, width);
        if (rowBytes == 0) rowBytes = rowLength;
        const int64_t xBytes = int64_t(x / 4) * GpuFormat_BlockBytes(desc.format);
        for (int32_t r = 0; r < (height + 3) / 4; ++r)
            std::memcpy(static_cast<uint8_t*>(out) + r * rowBytes, level.data() + (y / 4 + r) * levelRow + xBytes,
                        size_t(rowLength));
        return kGpu_Ok;
    }
    const bool depth = desc.format == kGpuFormat_Depth24Stencil8;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0,
                           GL_TEXTURE_2D, t->name, 0);
    glReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    int32_t result = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE
                         ? ReadPixels(readFbo_, depth, desc, x, y, width, height, out, rowBytes)
                         : kGpu_ErrorUnsupported;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0,
                           GL_TEXTURE_2D, 0, 0);
    if (result == kGpu_Ok) result = TakeError();
    return result;
}

// Resolve and copy are framebuffer blits of the whole level 0.
int32_t GlDevice::ResolveTexture(GpuTexture* multisampled, GpuTexture* target) {
    auto* s = static_cast<GlTexture*>(multisampled);
    auto* t = static_cast<GlTexture*>(target);
    if (!s || !t || s->desc.samples <= 1 || t->desc.samples != 1 || s->desc.width != t->desc.width ||
        s->desc.height != t->desc.height || s->desc.format != t->desc.format)
        return kGpu_ErrorInvalidArg;
    if (t == windowTexture_) LeaveWindow(false);
    SettleAll(s);
    BeforeWrite(t, true);
    DropAlias(t);
    Forget(t, true, true);
    Wrote(t);
    return Blit(s, t);
}

int32_t GlDevice::CopyTexture(GpuTexture* source, GpuTexture* target) {
    auto* s = static_cast<GlTexture*>(source);
    auto* t = target ? static_cast<GlTexture*>(target) : &backBuffer_;
    if (!s || s == t || s->desc.width != t->desc.width || s->desc.height != t->desc.height ||
        s->desc.format != t->desc.format || s->desc.samples != t->desc.samples)
        return kGpu_ErrorInvalidArg;
    // Copied over, the window's texture may still keep what it holds (a copy
    // left out): it takes its picture back first.
    if (t == windowTexture_) LeaveWindow(true);
    SettleAll(s);
    if (t->copiedFrom == s && t->copiedFromWritten == s->written && t->writtenByCopy == t->written) {
        Forget(t, true, true);  // the copy would leave what is there
        return kGpu_Ok;
    }
    GlTexture* root = s->aliasOf ? s->aliasOf : s;
    if (root == t) {
        Forget(t, true, true);  // the source is a copy of the target not made yet: nothing changes
        return kGpu_Ok;
    }
    const bool restores =
        t->clearedCopyOf == s && t->clearedCopyOfWritten == s->written && t->clearedAtWritten == t->written;
    const bool alias = CanAlias(root, t);
    if (!alias) Materialise(s);
    BeforeWrite(t, true);
    DropAlias(t);
    Forget(t, true, true);
    if (!restores) Wrote(t);
    t->copiedFrom = s;
    t->copiedFromWritten = s->written;
    t->writtenByCopy = t->written;
    t->uniform = s->uniform;
    std::copy(s->uniformRgba, s->uniformRgba + 4, t->uniformRgba);
    if (alias) {
        t->aliasOf = root;
        aliases_.push_back(t);
        return kGpu_Ok;
    }
    if (GpuFormat_BlockBytes(s->desc.format)) {
        if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_ARB_copy_image")) return kGpu_ErrorUnsupported;
        glCopyImageSubData(s->name, GL_TEXTURE_2D, 0, 0, 0, 0, t->name, GL_TEXTURE_2D, 0, 0, 0, 0, s->desc.width,
                           s->desc.height, 1);
        return TakeError();
    }
    return Blit(s, t);
}

int32_t GlDevice::Blit(GlTexture* s, GlTexture* t) {
    if (s == windowTexture_) {
        BlitFromWindow(t);
        return TakeError();
    }
    const int32_t w = s->desc.width, h = s->desc.height;
    const bool depth = s->desc.format == kGpuFormat_Depth24Stencil8;
    const GLenum attachment = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    const GLuint none[4] = {};
    const GLuint colour[4] = {t->name, 0, 0, 0};
    const GLuint drawFbo = depth ? FboFor(none, t->name) : FboFor(colour, 0);
    if (!drawFbo) return kGpu_ErrorUnsupported;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
    glFramebufferTexture(GL_READ_FRAMEBUFFER, attachment, s->name, 0);
    glReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
    if (gl_.raster.scissor) glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    if (gl_.raster.scissor) glEnable(GL_SCISSOR_TEST);
    glFramebufferTexture(GL_READ_FRAMEBUFFER, attachment, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_.drawFbo);
    return TakeError();
}

void GlDevice::SetTexture(int32_t stage, GpuTexture* texture) {
    if (stage < 0 || stage >= kGl_Stages) return;
    const auto* t = static_cast<GlTexture*>(texture);
    const GLuint name = t ? t->name : 0;
    if (gl_.textures[stage] == name) return;
    const GLenum target = t ? t->target : GL_TEXTURE_2D;
    ActiveUnit(GLuint(stage));
    // A unit holds one texture per target: clear the other target's.
    if (gl_.textures[stage] && gl_.textureTargets[stage] != target) glBindTexture(gl_.textureTargets[stage], 0);
    glBindTexture(target, name);
    gl_.textures[stage] = name;
    gl_.textureTargets[stage] = target;
}

// ---- deferred copies ----------------------------------------------------------------------

bool GlDevice::CanAlias(const GlTexture* source, const GlTexture* target) {
    const GpuTextureDesc &a = source->desc, &b = target->desc;
    const bool plainColour = a.format != kGpuFormat_Depth24Stencil8 && GpuFormat_BlockBytes(a.format) == 0;
    return plainColour && a.mipLevels == 1 && b.mipLevels == 1 && a.samples == 1 && b.samples == 1 &&
           a.width == b.width && a.height == b.height && a.format == b.format &&
           source->target == GL_TEXTURE_2D && target->target == GL_TEXTURE_2D;
}

void GlDevice::DropAlias(GlTexture* t) {
    if (!t || !t->aliasOf) return;
    t->aliasOf = nullptr;
    aliases_.erase(std::remove(aliases_.begin(), aliases_.end(), t), aliases_.end());
}

void GlDevice::Materialise(GlTexture* t) {
    if (!t || !t->aliasOf) return;
    GlTexture* source = t->aliasOf;
    DropAlias(t);
    Blit(source, t);
}

bool GlDevice::BeforeWrite(GlTexture* t, bool whole) {
    if (aliases_.empty() || !t) return false;
    if (t == windowTexture_ && giveUpCopies_) {
        GiveUpCopies(t);
        return false;
    }
    GlTexture* copies[8];
    int32_t count = 0;
    for (GlTexture* a : aliases_)
        if (a->aliasOf == t && count < 8) copies[count++] = a;
    if (count == 0) return false;
    int32_t first = 0;
    bool traded = false;
    // Overwritten whole: the first copy takes the picture with the storage,
    // the others name that copy.
    if (whole && t != windowTexture_ && SwapStorage(t, copies[0])) {
        DropAlias(copies[0]);
        for (int32_t i = 1; i < count; ++i) copies[i]->aliasOf = copies[0];
        first = count;
        traded = true;
    }
    for (int32_t i = first; i < count; ++i) Materialise(copies[i]);
    // More than the list holds (never in practice): the rest are made too.
    for (size_t i = aliases_.size(); i-- > 0;)
        if (i < aliases_.size() && aliases_[i]->aliasOf == t) Materialise(aliases_[i]);
    return traded;
}

bool GlDevice::SwapStorage(GlTexture* a, GlTexture* b) {
    if (a == windowTexture_ || b == windowTexture_) return false;  // its picture is not in its storage
    GLuint newBackFbo = backFbo_;
    if (a == &backBuffer_ || b == &backBuffer_) {
        const GLuint colour[4] = {a == &backBuffer_ ? b->name : a->name, 0, 0, 0};
        newBackFbo = FboFor(colour, 0);
        if (!newBackFbo) return false;
    }
    const GLuint an = a->name, bn = b->name;
    std::swap(a->name, b->name);
    for (int32_t stage = 0; stage < kGl_Stages; ++stage) {
        const GLuint bound = gl_.textures[stage];
        if (bound != an && bound != bn) continue;
        const GLuint now = bound == an ? bn : an;
        ActiveUnit(GLuint(stage));
        glBindTexture(GL_TEXTURE_2D, now);
        gl_.textures[stage] = now;
    }
    bool retarget = false;
    for (int32_t i = 0; i < 4; ++i)
        if (targets_[i] == a || targets_[i] == b) {
            targetColour_[i] = targets_[i]->name;
            retarget = true;
        }
    const GLuint oldBackFbo = backFbo_;
    backFbo_ = newBackFbo;
    if (retarget) {
        const GLuint fbo = FboFor(targetColour_, targetDepth_);
        BindDrawFbo(fbo ? fbo : backFbo_);
    } else if (gl_.drawFbo == oldBackFbo) {
        BindDrawFbo(backFbo_);
    }
    return true;
}

void GlDevice::PrepareAliasesForDraw() {
    for (int32_t i = 0; i < 4; ++i) {
        Materialise(targets_[i]);
        BeforeWrite(targets_[i], false);
    }
    if (gl_.drawFbo == backFbo_) Materialise(&backBuffer_);
    for (size_t i = aliases_.size(); i-- > 0;) {
        if (i >= aliases_.size()) continue;
        GlTexture* t = aliases_[i];
        if (std::find(gl_.textures, gl_.textures + kGl_Stages, t->name) != gl_.textures + kGl_Stages) Materialise(t);
    }
}
