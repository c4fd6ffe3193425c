/*
 * Checks that DialogBuilder turns the dialog templates into Qt dialogs. The first tests pin the
 * unit conversion: BaseUnits derives a pixel size from the template's font, and ToPixels scales
 * dialog units by that size. The parameterised tests run once per DialogId. They check that each
 * template is consistent, and that Build creates one direct child per control, in template order,
 * named for its role and placed by ToPixels, with the focus chain in the same order. The last
 * tests check that Ok and Cancel close the dialog with the right result and that no label text is
 * clipped.
 */
#include "resources/DialogBuilder.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string_view>
#include <utility>

namespace brightowl::test {
namespace {

TEST(DialogBuilderTest, ConvertsDialogUnitsWithTheFontsBaseUnits)
{
    // Horizontal units are quarters of the base width and vertical units are eighths of the base
    // height. With 6 by 13, x 4 gives 4·6/4 = 6, and height 14 gives 14·13/8 = 22.75, which rounds
    // to 23.
    const QSize base(6, 13);
    EXPECT_EQ(DialogBuilder::ToPixels(QRect(4, 8, 50, 14), base), QRect(6, 13, 75, 23));
    EXPECT_EQ(DialogBuilder::ToPixels(QPoint(1, 1), base), QPoint(2, 2)); // 1.5 and 1.625 round up
    // 20·13/8 = 32.5 gives 33, so halves round up here as well.
    EXPECT_EQ(DialogBuilder::ToPixels(QPoint(20, 20), base), QPoint(30, 33));
}

TEST(DialogBuilderTest, BaseUnitsAreTheAverageLetterWidthAndTheLineHeight)
{
    const QFont font = DialogBuilder::TemplateFont(FindDialogTemplate(DialogId::Setup));
    EXPECT_EQ(font.pointSize(), 8);
    const QFontMetrics metrics(font);
    const QSize base = DialogBuilder::BaseUnits(font);
    EXPECT_EQ(base.height(), metrics.height());
    // The base width is compared with the mean advance over the 52 letters. The tolerance allows
    // half a pixel of rounding plus one pixel of the whole string's width spread across its
    // letters.
    const double average = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
    EXPECT_LE(std::abs(base.width() - average), 0.5 + 1.0 / 52);
}

TEST(DialogBuilderTest, EachDialogHasItsOwnTemplate)
{
    const std::map<DialogId, std::pair<std::string_view, std::string_view>> expected = {
        {DialogId::Setup, {"SETUPDIALOG", "Server Setup"}},
        {DialogId::DriverSelect, {"DRIVERSELECT", "Select Driver"}},
        {DialogId::Wizard, {"111", "Setup Wizard"}},
        {DialogId::About, {"105", "About"}},
        {DialogId::ThankYou, {"110", "Thank You!"}}};
    // With equal sizes, a dialog added to kDialogIds without an entry here fails, either at this
    // check or at expected.at, which throws for a missing key.
    ASSERT_EQ(expected.size(), kDialogIds.size());
    for (DialogId dialog : kDialogIds) {
        const DialogTemplate& dialogTemplate = FindDialogTemplate(dialog);
        EXPECT_EQ(dialogTemplate.resource, expected.at(dialog).first);
        EXPECT_EQ(dialogTemplate.caption, expected.at(dialog).second);
    }
}

class TemplateTest : public testing::TestWithParam<DialogId>
{
};

// Each control with an id has a role of its own in its dialog, and only those.
TEST_P(TemplateTest, ControlsLieInsideTheDialogWithDistinctIdsAndRoles)
{
    const DialogTemplate& dialogTemplate = FindDialogTemplate(GetParam());
    std::set<int> ids;
    std::set<ControlRole> roles;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        // An id and a role come together: a control has both or neither.
        EXPECT_EQ(control.id == kNoId, control.role == ControlRole::None) << control.id;
        if (control.id != kNoId) {
            EXPECT_TRUE(ids.insert(control.id).second) << control.id;
            EXPECT_TRUE(roles.insert(control.role).second) << ControlName(control.role);
            EXPECT_FALSE(ControlName(control.role).empty()) << control.id;
        }
        // A combo box's template height includes its dropped list, so only a closed height of 14
        // units has to fit inside the dialog.
        const int height = control.kind == ControlKind::ComboBox ? 14 : control.height; // the list drops out
        EXPECT_LE(control.x + control.width, dialogTemplate.width) << control.text;
        EXPECT_LE(control.y + height, dialogTemplate.height) << control.text;
    }
}

TEST_P(TemplateTest, BuildsNamedControlsInTabOrderAtTheirPlaces)
{
    const DialogTemplate& dialogTemplate = FindDialogTemplate(GetParam());
    QDialog dialog;
    DialogBuilder::Build(dialog, dialogTemplate);
    const QSize base = DialogBuilder::BaseUnits(dialog.font());
    EXPECT_EQ(dialog.windowTitle().toStdString(), dialogTemplate.caption);
    EXPECT_EQ(dialog.size(),
              DialogBuilder::ToPixels(QRect(0, 0, dialogTemplate.width, dialogTemplate.height), base).size());

    // Only direct children are counted, so widgets nested inside a control don't shift the
    // indices. Child i must match control i, which holds only if Build creates the widgets in
    // template order.
    const QList<QWidget*> children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), static_cast<qsizetype>(dialogTemplate.controls.size()));
    std::vector<QWidget*> focusable;
    for (std::size_t i = 0; i < dialogTemplate.controls.size(); ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        QWidget* widget = children[static_cast<qsizetype>(i)];
        EXPECT_EQ(widget->objectName().toStdString(), ControlName(control.role));
        if (control.role != ControlRole::None) {
            EXPECT_EQ(FindControl<QWidget>(dialog, control.role), widget) << ControlName(control.role);
        }
        const QRect expected =
            DialogBuilder::ToPixels(QRect(control.x, control.y, control.width, control.height), base);
        // Centred and right-aligned labels are exempt from the position check; every other control
        // must sit exactly at its converted template position.
        if (control.kind != ControlKind::Label || !(control.style & (style::kStaticCentre | style::kStaticRight))) {
            EXPECT_EQ(widget->pos(), expected.topLeft()) << control.text;
        }
        auto* label = qobject_cast<QLabel*>(widget);
        if (label != nullptr && control.kind == ControlKind::Label && widget->width() != expected.width()) {
            // A one-line label grows to a text wider than its box, and only then.
            EXPECT_GT(widget->width(), expected.width()) << control.text;
            // The grown width is the text's advance, but it never reaches past the dialog's right
            // edge.
            EXPECT_EQ(widget->width(),
                      std::min(label->fontMetrics().horizontalAdvance(label->text()), dialog.width() - widget->x()));
            EXPECT_EQ(widget->height(), expected.height()) << control.text;
        } else if (control.kind != ControlKind::ComboBox) {
            EXPECT_EQ(widget->size(), expected.size()) << control.text;
        }
        if (widget->focusPolicy() != Qt::NoFocus)
            focusable.push_back(widget);
        if (control.kind == ControlKind::Icon) {
            EXPECT_FALSE(qobject_cast<QLabel*>(widget)->pixmap().isNull()) << "icon " << control.text;
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->isDefault(), control.kind == ControlKind::DefaultPushButton);
        }
    }
    ASSERT_FALSE(focusable.empty());
    std::vector<QWidget*> chain;
    // Walks the focus chain from the dialog until it comes back round to it. The cap of 100 ends
    // the loop if the chain never returns.
    for (QWidget* at = dialog.nextInFocusChain(); at != &dialog && chain.size() < 100; at = at->nextInFocusChain())
        if (at->focusPolicy() != Qt::NoFocus)
            chain.push_back(at);
    // Focusable widgets must appear in the chain in template order, so tabbing follows the
    // template.
    EXPECT_EQ(chain, focusable);
    EXPECT_EQ(dialog.focusWidget(), focusable.front());
}

// Every dialog ends as accepted with its Ok button and, where it has one, as rejected with Cancel.
TEST_P(TemplateTest, OkAcceptsAndCancelRejects)
{
    for (ControlRole role : {ControlRole::Ok, ControlRole::Cancel}) {
        // A fresh dialog for each button, so the Cancel run doesn't start from a dialog that Ok
        // already closed.
        QDialog dialog;
        DialogBuilder::Build(dialog, FindDialogTemplate(GetParam()));
        auto* button = FindControl<QPushButton>(dialog, role);
        if (role == ControlRole::Ok) {
            ASSERT_NE(button, nullptr);
        } else if (button == nullptr) {
            continue;
        }
        // QDialog::Rejected is 0, the value a new dialog starts with. Setting -1 first means the
        // result check passes only if the click itself set the result.
        dialog.setResult(-1);
        dialog.show();
        button->click();
        EXPECT_FALSE(dialog.isVisible()) << ControlName(role);
        EXPECT_EQ(dialog.result(), role == ControlRole::Ok ? QDialog::Accepted : QDialog::Rejected);
    }
}

// Nothing is cut off: every label's text fits its box in the dialog's font.
TEST_P(TemplateTest, LabelTextsFitTheirBoxes)
{
    QDialog dialog;
    DialogBuilder::Build(dialog, FindDialogTemplate(GetParam()));
    const QFontMetrics metrics(dialog.font());
    const QLabel* link = FindControl<QLabel>(dialog, ControlRole::Link);
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label == link) // the link fits itself to its text
            continue;
        // Measures the text wrapped within the label's own size and alignment; a result larger
        // than the label means part of the text would be clipped.
        const QRect needed = metrics.boundingRect(
            QRect(QPoint(0, 0), label->size()), static_cast<int>(Qt::TextWordWrap | label->alignment()), label->text());
        EXPECT_LE(needed.width(), label->width()) << label->text().toStdString();
        EXPECT_LE(needed.height(), label->height()) << label->text().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateTest, testing::ValuesIn(kDialogIds),
                         [](const testing::TestParamInfo<DialogId>& param) {
                             // Test names keep only the caption's letters and digits, as gtest
                             // requires, so "Thank You!" becomes ThankYou. The captions must stay
                             // distinct for the names to be unique.
                             std::string name;
                             for (char ch : FindDialogTemplate(param.param).caption)
                                 if (std::isalnum(static_cast<unsigned char>(ch)))
                                     name += ch;
                             return name;
                         });

} // namespace
} // namespace brightowl::test
