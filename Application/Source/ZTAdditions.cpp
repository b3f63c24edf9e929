/*
 * Turns title lists into menu or pop-up items, and holds two small helpers for button groups and
 * name order. The recursive overload only computes titles and tags; the menu and combo box
 * overloads pass it a callback that creates the item.
 */
#include "Application/ZTAdditions.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QMenu>

#include "Plinthe/Support/LocalizedString.h"

void ZTAdditions::addItemsWithTitles(const std::vector<TitleItem>& titles, const AddItem& add)
{
    // For the titles A, {B}, {C, D} the tags are A 1, B 1, C 1 and D 2: B takes its list's
    // position, while C and D are numbered afresh. An empty list adds nothing.
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const int position = static_cast<int>(i);
        if (const auto* title = std::get_if<std::string>(&titles[i].value)) {
            add(LocalizedString::forKey(*title), position + 1);
        } else if (const auto* list = std::get_if<std::vector<TitleItem>>(&titles[i].value)) {
            if (list->size() == 1) {
                if (const auto* only = std::get_if<std::string>(&list->front().value))
                    add(LocalizedString::forKey(*only), position);
            } else {
                addItemsWithTitles(*list, add);
            }
        }
    }
}

void ZTAdditions::addItemsWithTitles(QMenu& menu, const std::vector<TitleItem>& titles, const Trigger& trigger)
{
    addItemsWithTitles(titles, [&menu, &trigger](const std::string& title, int tag) {
        QAction* item = menu.addAction(QString::fromStdString(title));
        item->setData(tag);
        // The connection copies trigger because it outlives this call, and it ends with the item,
        // its context object.
        if (trigger)
            QObject::connect(item, &QAction::triggered, item, [item, trigger] { trigger(item); });
    });
}

void ZTAdditions::addItemsWithTitles(QComboBox& button, const std::vector<TitleItem>& titles)
{
    addItemsWithTitles(
        titles, [&button](const std::string& title, int tag) { button.addItem(QString::fromStdString(title), tag); });
}

void ZTAdditions::setEnabled(QButtonGroup& matrix, bool flag)
{
    for (QAbstractButton* cell : matrix.buttons())
        cell->setEnabled(flag);
}

bool ZTAdditions::compareFileDict(const std::string& nameA, const std::string& nameB)
{
    // Names differing only in case give false both ways round, so a sort treats them as equal.
    return QString::fromStdString(nameA).compare(QString::fromStdString(nameB), Qt::CaseInsensitive) < 0;
}
