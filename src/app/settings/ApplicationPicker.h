#pragma once

// The application picker of the App exclusions page: the installed
// applications by name with their icons, filtered as the user types, the
// excluded ones marked; "Choose a file…" for any desktop entry. It says what
// was chosen and closes; the page does the excluding.

#include "DesktopEntries.h"

#include <QDialog>
#include <QString>

#include <set>
#include <string>
#include <vector>

class QIcon;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QSortFilterProxyModel;
class QStandardItemModel;

namespace rovelin {

class DesignButton;

class ApplicationPicker final : public QDialog {
    Q_OBJECT

public:
    struct Row {
        QString id;
        QString name;
        QString icon;
        bool excluded = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The rows for an index: entries the current desktops' menus show
    // (neither NoDisplay nor left out by OnlyShowIn/NotShowIn), by name in
    // the user's collation, then by id.
    static std::vector<Row> rowsFor(const DesktopEntryIndex& index, const std::vector<std::string>& desktops,
                                    const std::set<std::string, std::less<>>& excluded,
                                    const std::string& locale = {});

    // The icon a desktop entry's Icon value names: a theme icon, or a plain
    // file of a sane size when it is an absolute path; else a null icon.
    static QIcon iconFor(const QString& name);
    // An icon of iconSide points for a list row: the application's icon, or a
    // track-coloured square when it has none.
    static QWidget* iconView(const QString& name);
    static constexpr int iconSide = 32;

    explicit ApplicationPicker(QWidget* parent = nullptr);
    ~ApplicationPicker() override;

    // Replaces the list, keeping what is typed. Until the first call the list
    // says it is loading.
    void setRows(const std::vector<Row>& rows);

    // The ids listed now, in order (after the filter).
    QStringList visibleIds() const;
    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    DesignButton* excludeButton() const { return exclude_; }
    DesignButton* fileButton() const { return file_; }
    DesignButton* cancelButton() const { return cancel_; }
    QLabel* statusLabel() const { return status_; }

signals:
    void applicationChosen(const QString& id);
    void fileRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void filter(const QString& text);
    void chooseCurrent();
    void updateState();

    QLineEdit* search_;
    QListView* list_;
    QLabel* status_;
    DesignButton* exclude_;
    DesignButton* file_;
    DesignButton* cancel_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
    bool loaded_ = false;
};

} // namespace rovelin
