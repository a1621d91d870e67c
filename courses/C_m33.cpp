/*
 * Edits the name and credits of the row the browser handed in. Handed fills the three boxes when
 * the window opens. Command1 reads them back and looks up the number again, then checks through
 * Handed that the stored row still matches what was handed. Only then does it write the two
 * editable fields into the looked-up recordset.
 */
#include "C_m33.h"

#include "Course.h"
#include "app/Boxes.h"

C_m33::C_m33(QWidget *parent)
    : QWidget(parent)
{
    ui.setupUi(this);
    setFixedSize(size());
    // The boxes are passed in column order, number first, so Handed can fill each one from its
    // column.
    Handed.SetBoxes({ui.Text1, ui.Text2, ui.Text3});
    ui.Command2->setFocus();

    connect(ui.Command1, &QPushButton::clicked, this, &C_m33::Command1_Click);
    connect(ui.Command2, &QPushButton::clicked, this, &C_m33::Command2_Click);

    Form_Load();
}

void C_m33::Form_Load()
{
    // The course number is the key: shown, never edited.
    ui.Text1->setEnabled(false);
}

void C_m33::Command1_Click()
{
    // Text1 is disabled and cannot take the focus after its message.
    const auto entry = Course::ReadAndLookUp(this, ui.Text1, ui.Text2, ui.Text3);
    // Either failure has already shown its own message, so this window just returns.
    if (!entry || !Handed.StillAsHanded(this, *entry->found))
        return;
    const bool saved = SaveThenEmpty(this, [&] {
        entry->found->Fields(QStringLiteral("课程名称")) = entry->name;
        entry->found->Fields(QStringLiteral("学分")) = entry->credits;
        entry->found->Update();
    }, QStringLiteral("课程信息修改成功！"), {ui.Text1, ui.Text2, ui.Text3});
    // Handed learns of the save only after the recordset update succeeded.
    if (saved)
        Handed.Saved();
}

void C_m33::Command2_Click()
{
    close();
}
