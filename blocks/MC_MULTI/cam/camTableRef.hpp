// The CamTableRef signal: how a camming block reaches the table of an MCK_CamTableSelect.
#pragma once

#include "blocks/MC_MULTI/cam/camTable.hpp"
#include "simulink/h/reference.hpp"

namespace qor {

enum class CamTableParam { CamType, IntervalCount, Periodic, MValues, SValues, Count };
enum class CamTableIn { Master, Slave, Execute, Count };
enum class CamTableOut { Master, Slave, Done, Busy, Error, ErrorID, CamTableID, Count };

struct CamTableRecord {
    bool periodicLatched = false;  // the parameter at the last rising Execute
    bool executeLast = false;
    int checkCode = kOk;  // an error stands until Execute rises again
};

// Null when the signal is no CamTableRef.
inline SimStruct* referencedCamTable(double signal) {
    return referencedBlock(signal, ReferenceKind::CamTable);
}

// The table as the block's parameters stand in this step. An empty number counts as 0, which no check accepts.
inline CamTable camTableOf(SimStruct* block) {
    const auto number = [&](CamTableParam index) {
        const std::span<const double> values = paramArray(block, index);
        return values.empty() ? 0.0 : values[0];
    };
    return {.camType = number(CamTableParam::CamType),
            .intervalCount = number(CamTableParam::IntervalCount),
            .periodic = workOf<CamTableRecord>(block).periodicLatched,
            .mValues = paramArray(block, CamTableParam::MValues),
            .sValues = paramArray(block, CamTableParam::SValues)};
}

}  // namespace qor
