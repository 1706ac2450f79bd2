#pragma once
// The one kind of transaction the layer's statements run in. Internal to the
// database layer.
#include "db/FirebirdApi.h"
#include "db/FirebirdHandle.h"

// read committed + record version + write + no wait: a row that another
// transaction holds locked fails at once instead of waiting
inline constexpr unsigned char kStatementTpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version,
                                                  isc_tpb_write, isc_tpb_nowait};

// Started on the attachment; released, and so rolled back, unless committed.
inline fbapi::Held<Firebird::ITransaction> startStatementTransaction(Firebird::IAttachment* attachment,
                                                                     fbapi::Status& st)
{
    return fbapi::Held<Firebird::ITransaction>(
        attachment->startTransaction(&st.wrapper, sizeof kStatementTpb, kStatementTpb));
}
