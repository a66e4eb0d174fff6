/*
 * Provides the scan store behind ScanSeam. The quarantine list is always empty. The saved scan is
 * one encrypted JSON file in the vault root: it is read with the metadata identity and written
 * whole over the previous file.
 */
#include "ScanSeam.h"

#include "core/FileIO.h"

#include <QFileInfo>

namespace vemra::seam {

namespace {

class ScanStores final : public ScanSeam {
public:
    std::vector<QuarantineItem> quarantineItems(const Paths&, const Age&) const override { return {}; }

    std::optional<ScanResult> loadScan(const Paths& paths, const Age& age) const override
    {
        const QString file = paths.root() + QStringLiteral("/scan.meta.age");
        // A missing file means there is no saved scan yet; it is not treated as a failure.
        if (!QFileInfo::exists(file)) return std::nullopt;
        const Bytes json = age.decrypt(file, paths.metadataIdentity(), std::nullopt);
        return ScanResult::fromJsonBytes(toByteArray(json));
    }

    void saveScan(const ScanResult& result, const Paths& paths, const Age& age) const override
    {
        // The JSON is sealed to the recipients listed in the store's metadata recipients file, so
        // only holders of those keys can read it back.
        const Bytes sealed = age.encrypt(toBytes(QByteArrayView(result.toJsonBytes())),
                                         paths.store() + QStringLiteral("/.age-recipients.meta"));
        // Mode 0600 leaves the sealed file readable by its owner only.
        FileIO::replaceFile(paths.root() + QStringLiteral("/scan.meta.age"), view(sealed), 0600);
    }
};

}  // namespace

std::shared_ptr<const ScanSeam> scanStores() { return std::make_shared<ScanStores>(); }

}  // namespace vemra::seam
