// The runtime log's own copies of the tables the libraries registered.
#include "runtime_log.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "libraries.h"

namespace runtime {

namespace {

// Texts at stable addresses: a deque never moves what it holds.
struct Texts {
    std::deque<std::string> narrow;
    std::deque<std::basic_string<OLECHAR>> wide;
    // Null stays null, so a name absent from a table is absent from its copy too. The returned
    // pointer lasts as long as this Texts does.
    const char* keep(const char* s) { return s ? narrow.emplace_back(s).c_str() : nullptr; }
    const OLECHAR* keep(const OLECHAR* s) {
        if (!s) return nullptr;
        const OLECHAR* end = s;
        while (*end) ++end;
        return wide.emplace_back(s, end).c_str();
    }
};

// The entries of map point into iids and texts of the same object, so the three have to live and
// go together.
struct MapCopy {
    Texts texts;
    std::deque<IID> iids;
    std::vector<IidMapEntry> map;
};

struct RecordsCopy {
    Texts texts;
    GUID libid;
    TypeLibIdent typeLib;
    std::deque<std::vector<RecordFieldDesc>> fields;
    std::vector<RecordTypeDesc> records;
};

std::unique_ptr<MapCopy> g_map;
std::unique_ptr<RecordsCopy> g_records;

}  // namespace

// Registrations come from the libraries' entry functions: without memory for
// a copy, the log holds none.
void log_class_map(const IidMapEntry* map, int count) {
    // Built before the lock is taken, so the copying does not hold up other users of it.
    std::unique_ptr<MapCopy> copy;
    try {
        copy.reset(new MapCopy);
        for (int i = 0; i < count; ++i)
            copy->map.push_back({&copy->iids.emplace_back(*map[i].iid), copy->texts.keep(map[i].javaClass)});
    } catch (...) {
        // A half-built copy is dropped whole. The null then takes the place of the previous copy
        // as well, and the log shows a null table with count 0.
        copy.reset();
    }
    Guard g;
    g_map.swap(copy);  // the last copy goes after the lock
    RuntimeLog& log = *dovedo_runtime_log();
    log.iidMap = g_map ? g_map->map.data() : nullptr;
    log.iidMapCount = g_map ? count : 0;
}

void log_record_types(const TypeLibIdent* lib, const RecordTypeDesc* records, int count) {
    std::unique_ptr<RecordsCopy> copy;
    try {
        copy.reset(new RecordsCopy);
        if (lib) {
            copy->libid = *lib->libid;
            // Points at the libid inside this same RecordsCopy, which stays put because the heap
            // object is handed over by pointer.
            copy->typeLib = {&copy->libid, lib->majorVersion, lib->minorVersion, lib->lcid};
        }
        for (int r = 0; r < count; ++r) {
            const RecordTypeDesc& d = records[r];
            auto& fields = copy->fields.emplace_back();
            for (int f = 0; f < d.fieldCount; ++f) {
                const RecordFieldDesc& x = d.fieldTable[f];
                fields.push_back({x.varType, x.comOffset, copy->texts.keep(x.comName), copy->texts.keep(x.javaName),
                                  copy->texts.keep(x.jniSignature), copy->texts.keep(x.javaType), x.reserved});
            }
            // fields.data() is taken after the last push_back for this record: further growth
            // could move the buffer and leave the stored pointer dangling.
            copy->records.push_back({d.reserved, d.comSize, copy->texts.keep(d.javaClass), fields.data(), d.fieldCount});
        }
    } catch (...) {
        copy.reset();
    }
    Guard g;
    g_records.swap(copy);
    RuntimeLog& log = *dovedo_runtime_log();
    // Without lib the copy's typeLib was not filled in, so the log gets null here even when
    // records were copied.
    log.typeLib = g_records && lib ? &g_records->typeLib : nullptr;
    log.records = g_records ? g_records->records.data() : nullptr;
    log.recordCount = g_records ? count : 0;
}

}  // namespace runtime

DOVEDO_API void dovedo_runtime_read_log(void (*read)(const RuntimeLog& log, void* context), void* context) {
    runtime::Guard g;
    read(*dovedo_runtime_log(), context);
}
