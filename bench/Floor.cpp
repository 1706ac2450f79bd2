/*
 * Runs one bare read, upload and mark cycle through Firebird's interface API and libcurl, and
 * times it. The ids of the pending rows are the only thing the read hands to the marking; the
 * upload body comes ready-made from the caller and is not built from those rows. Each Firebird
 * call reports through the same ThrowStatusWrapper, so a database error leaves runFloor as an
 * exception, as a failed transfer does.
 */
#include "bench/Floor.h"

#include <curl/curl.h>
#include <firebird/Interface.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Firebird;

namespace {

// libcurl may deliver a reply in several pieces, hence the append. Returning any number other than
// size * count would make it abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::string post(const std::string& url, const std::string& body)
{
    CURL* h = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    // A header name with nothing after the colon makes libcurl leave that header out, so the body
    // is never held back for a "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    std::string reply;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // An empty string turns proxies off, even when the environment names one.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer rather than a copy, so body must stay alive until the transfer is
    // done. The explicit size below spares it from looking for a terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    const CURLcode rc = curl_easy_perform(h);
    // Both are freed before the result is checked, so the throw leaks neither.
    curl_slist_free_all(headers);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK)
        throw std::runtime_error(curl_easy_strerror(rc));
    return reply;
}

} // namespace

long runFloor(const std::string& databasePath, const std::string& uploadUrl, const std::string& body,
              double& elapsedMs)
{
    IMaster* master = fb_get_master_interface();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper st(master->getStatus());
    IProvider* prov = master->getDispatcher();
    IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA");
    dpb->insertString(&st, isc_dpb_password, std::getenv("ISC_PASSWORD") ? std::getenv("ISC_PASSWORD") : "");
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    const std::string target = "127.0.0.1/3050:" + databasePath;
    IAttachment* att = prov->attachDatabase(&st, target.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    // Read committed with record versions reads the last committed version of a row instead of
    // stopping at an uncommitted one; nowait turns a lock conflict into an immediate error.
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_write,
                                 isc_tpb_nowait};

    // Timed from here: the press's connection is open before it starts too.
    const auto start = std::chrono::steady_clock::now();
    // The SELECT, ids kept as the integers they are.
    std::vector<int> ids;
    {
        ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
        // Prefetching brings the column metadata back with the prepare, saving a further round
        // trip when it is asked for.
        IStatement* stmt = att->prepare(&st, tra, 0,
                                        "SELECT \r\nid, codice_card, data_ora, stato \r\nFROM TSCANSIONI \r\n"
                                        "WHERE stato = 'DA_GESTIRE'\r\n",
                                        SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* out = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> row(out->getMessageLength(&st));
        const unsigned idOffset = out->getOffset(&st, 0);
        IResultSet* cursor = stmt->openCursor(&st, tra, nullptr, nullptr, out, 0);
        while (cursor->fetchNext(&st, row.data()) == IStatus::RESULT_OK) {
            int id;
            // The id sits at an offset given by the metadata in a plain byte buffer, so it is
            // copied out rather than read through a cast pointer. This relies on the column being
            // a 4-byte integer.
            std::memcpy(&id, row.data() + idOffset, sizeof id);
            ids.push_back(id);
        }
        cursor->close(&st);
        out->release();
        stmt->free(&st);
        tra->commit(&st);
    }

    post(uploadUrl, body);

    // One prepared UPDATE, executed and committed once per scan.
    long marked = 0;
    {
        ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
        IStatement* stmt = att->prepare(&st, tra, 0, "UPDATE tscansioni \r\nSET stato = 'GESTITO' \r\nWHERE id = ?\r\n",
                                        SQL_DIALECT_V6, 0);
        // The prepared statement belongs to the attachment, so it outlives this commit and can run
        // in each of the transactions below.
        tra->commit(&st);
        IMessageMetadata* in = stmt->getInputMetadata(&st);
        // Zero-filled so that the parameter's null indicator reads "not null"; the loop then
        // overwrites only the id bytes.
        std::vector<unsigned char> message(in->getMessageLength(&st), 0);
        const unsigned offset = in->getOffset(&st, 0);
        for (int id : ids) {
            std::memcpy(message.data() + offset, &id, sizeof id);
            ITransaction* each = att->startTransaction(&st, sizeof tpb, tpb);
            stmt->execute(&st, each, in, message.data(), nullptr, nullptr);
            // Adds 1 for a row that was updated and 0 if no row has that id any more.
            marked += static_cast<long>(stmt->getAffectedRecords(&st));
            each->commit(&st);
        }
        in->release();
        stmt->free(&st);
    }
    elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    att->detach(&st);
    prov->release();
    st.dispose();
    return marked;
}
