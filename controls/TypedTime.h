#pragma once
// A date or time edit takes the digits typed into it. The toolkit's edit refuses a digit typed
// into a section that is full (a click leaves the cursor there, nothing selected): with this,
// the first digit after the cursor was placed takes the section under the cursor, as typing
// over it; the digits after it fill the section as usual.

class QDateTimeEdit;

namespace arcavel {

void TypeOverFullSections(QDateTimeEdit *edit);

}  // namespace arcavel
