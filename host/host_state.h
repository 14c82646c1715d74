// The emulated host's inner state, shared by its source files. Not part of the host's interface.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace tessel::host {

// One memory handle. The plug-in sees a pointer to this record as its PF_Handle.
struct HandleRecord {
    static constexpr uint32_t kMagic = 0x48444C45; // "HDLE"
    uint32_t magic = kMagic;
    Host::State* owner = nullptr;
    uint64_t size = 0;
    unsigned char* memory = nullptr; // 16-byte aligned
    int32_t lock_count = 0;
};

// The drawing port an event's context points at; get_cgraf_data hands out `dc` for it.
struct DrawPort {
    Host::State* owner = nullptr;
    PF_DrawContext dc{};
};

struct Host::State {
    Host* self = nullptr;

    // ---- the library ----
    std::shared_ptr<const Library> library;
    PF_MainFunc main = nullptr;

    // ---- records handed to the plug-in ----
    PF_InData in{};
    PF_OutData out{};
    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};

    // ---- registration and values ----
    bool registering = false;
    int32_t add_param_calls = 0;
    int32_t register_ui_calls = 0;
    int32_t refuse_add_param_at = 0;
    PF_Err refuse_add_param_code = 0;
    PF_Err refuse_register_ui_code = 0;
    std::vector<PF_CustomUIInfo> uis;
    std::vector<ParamInfo> infos;     // infos[k] is parameter k + 1
    std::deque<std::string> strings;  // stable storage for item lists and checkbox texts
    std::vector<PF_ParamDef> values;  // values[0] is the input layer
    std::vector<PF_ParamDef*> value_ptrs;
    std::vector<bool> point_set;      // per index: a point value was set explicitly

    // ---- layers ----
    World input;
    // The input layer when it is held with other instances (ShareInputLayer): read, never written.
    std::shared_ptr<const World> shared_input;
    World input_at_depth; // the input layer as the last render handed it out
    const World& Input() const { return shared_input ? *shared_input : input; }
    std::deque<World> layers; // layer id k is layers[k - 1]
    std::vector<Mask> masks;
    World output;
    std::vector<CheckoutRecord> checkouts;
    int32_t outstanding_checkouts = 0;
    int32_t outstanding_paths = 0;

    // ---- memory ----
    std::set<HandleRecord*> handles;
    std::set<World*> worlds; // from new_world
    int64_t allocations = 0;
    int64_t fail_at = 0; // allocation number to refuse; 0 = never
    int64_t budget = -1;
    int64_t live_bytes = 0;
    bool lock_fails = false;
    bool mark_fresh_memory = true;
    bool recycle_output = false; // see Host::SetRecycleOutput
    int64_t bad_handle_calls = 0;

    // ---- suites ----
    bool basic_available = true;
    std::map<std::string, bool, std::less<>> suite_enabled;
    std::map<std::string, int32_t, std::less<>> suites_out;
    std::vector<SuiteLogRecord> suite_log;
    std::vector<UpdateParamUIRecord> ui_log;

    // ---- platform ----
    bool platform_available = true;
    int main_window_object = 0; // its address is the fake main window
    DrawPort port;
    PF_Context context{};
    DrawLog draw;
    PF_ColorRef background = 0x00F0F0F0;
    PF_ColorRef text_color = 0x00000000;

    // Counts an allocation attempt of `bytes` and says whether it may go ahead.
    bool AllowAllocation(uint64_t bytes);
    void RefreshInData();
};

// The instance that most recently, on the calling thread, sent a command or was constructed (null
// when none).
Host::State* CurrentState();
Host::State* StateOf(PF_ProgPtr effect_ref);
PF_ProgPtr RefOf(Host::State* s);

// Wiring of the callback tables (memory.cpp, worlds.cpp, suites.cpp, drawing.cpp).
void InstallMemoryCallbacks(PF_UtilCallbacks& utils);
void InstallWorldCallbacks(PF_UtilCallbacks& utils);
void InstallSuiteCallbacks(SPBasicSuite& basic);
void InstallDrawingCallbacks(Host::State& s);
void ReleaseAllMemory(Host::State& s);
void ReleaseAllWorlds(Host::State& s);

} // namespace tessel::host
