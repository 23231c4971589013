// The world the input passes' tests share: objects whose handlers are the
// test's compiled functions (builder_, then BindCodes), a 16 x 16 sprite that
// gives instances a box, and a 640 x 480 room filling a window of its size,
// so that window and room points agree; everything put back afterwards.
#pragma once
#include <memory>
#include <vector>

#include "runner/code/code_runner.h"
#include "runner/code/compiled_runtime.h"
#include "runner/code/error.h"
#include "runner/data/command_line.h"
#include "runner/gfx/matrix.h"
#include "runner/run/run_state.h"
#include "runner/window/view_mapping.h"
#include "runner/window/window.h"
#include "runner/world/event.h"
#include "runner/world/event_lists.h"
#include "support/link_table_builder.h"
#include "world/world_fixture.h"

class InputWorldTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        RoomChangeCode = kRoomChange_None;
        RuntimeState_MakeGlobals();
        g_RunSettings.codeRunnerOn = true;
        builder_ = CLinkTableBuilder();
        auto* s = new CSprite();
        s->width = s->height = 16;
        s->bboxRight = s->bboxBottom = 15;
        s->numFrames = 1;
        sprite_ = Sprite_Add(s);
        room_->width = 640;
        room_->height = 480;
        View_ResetSlots();
        savedWidth_ = g_pWindowState->clientWidth;
        savedHeight_ = g_pWindowState->clientHeight;
        g_pWindowState->clientWidth = 640;
        g_pWindowState->clientHeight = 480;
    }
    void TearDown() override {
        float identity[16];
        Matrix_Identity(identity);
        Graphics_SetWindowToGUIMatrix(identity);
        g_pWindowState->clientWidth = savedWidth_;
        g_pWindowState->clientHeight = savedHeight_;
        Object_FreeEventLists();
        RoomChangeCode = kRoomChange_None;
        RunState_Reset();
        Error_ClearPending();
        WorldTest::TearDown();
        handlers_.clear();
        g_CodeLinkTable = nullptr;
    }
    // The functions given to builder_ become the code table.
    void BindCodes() {
        table_ = builder_.Build();
        g_CodeLinkTable = &table_;
    }
    // Object n handles (type, subtype) with the code entry.
    void Handle(int32_t n, int32_t type, int32_t subtype, int32_t code) {
        handlers_.push_back(std::make_unique<CEvent>(n));
        CEvent* e = handlers_.back().get();
        e->SetCode(CCode_GetByIndex(CCode_Register(code, 0)));
        Object_FindByIndex(n)->events.Insert(Event_Key(type, subtype), e);
    }
    // An instance with the 16 x 16 box at (x, y).
    CInstance* Box(int32_t object, float x, float y) {
        CInstance* i = Make(object, x, y);
        i->SetSpriteIndex(sprite_);
        return i;
    }

    CLinkTableBuilder builder_;
    CodeLinkTable table_{};
    std::vector<std::unique_ptr<CEvent>> handlers_;
    int32_t sprite_ = -1;
    int32_t savedWidth_ = 0, savedHeight_ = 0;
};
