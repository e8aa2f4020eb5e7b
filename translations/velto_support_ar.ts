<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar">
    <context>
        <name>QLineEdit</name>
        <message>
            <source>&amp;Undo</source>
            <translation>&amp;تراجع</translation>
        </message>
        <message>
            <source>&amp;Redo</source>
            <translation>إ&amp;عادة</translation>
        </message>
        <message>
            <source>Cu&amp;t</source>
            <translation>&amp;قص</translation>
        </message>
        <message>
            <source>&amp;Copy</source>
            <translation>&amp;نسخ</translation>
        </message>
        <message>
            <source>&amp;Paste</source>
            <translation>ل&amp;صق</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>حذف</translation>
        </message>
        <message>
            <source>Select All</source>
            <translation>تحديد الكل</translation>
        </message>
    </context>
    <context>
        <name>QMessageBox</name>
        <message>
            <source>Show Details...</source>
            <translation>إظهار التفاصيل…</translation>
        </message>
        <message>
            <source>Hide Details...</source>
            <translation>إخفاء التفاصيل…</translation>
        </message>
    </context>
    <context>
        <name>QPlatformTheme</name>
        <message>
            <source>OK</source>
            <translation>حسنًا</translation>
        </message>
        <message>
            <source>&amp;Yes</source>
            <translation>&amp;نعم</translation>
        </message>
        <message>
            <source>&amp;No</source>
            <translation>&amp;لا</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>إلغاء</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>إغلاق</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>حفظ</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>فتح</translation>
        </message>
    </context>
    <context>
        <name>QWidgetTextControl</name>
        <message>
            <source>&amp;Undo</source>
            <translation>&amp;تراجع</translation>
        </message>
        <message>
            <source>&amp;Redo</source>
            <translation>إ&amp;عادة</translation>
        </message>
        <message>
            <source>Cu&amp;t</source>
            <translation>&amp;قص</translation>
        </message>
        <message>
            <source>&amp;Copy</source>
            <translation>&amp;نسخ</translation>
        </message>
        <message>
            <source>&amp;Paste</source>
            <translation>ل&amp;صق</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>حذف</translation>
        </message>
        <message>
            <source>Select All</source>
            <translation>تحديد الكل</translation>
        </message>
    </context>
    <context>
        <name>UiText</name>
        <message>
            <source>Sign in</source>
            <translation>تسجيل الدخول</translation>
        </message>
        <message>
            <source>Velto serial, email, or phone</source>
            <translation>الرقم التسلسلي لـ Velto أو البريد الإلكتروني أو الهاتف</translation>
        </message>
        <message>
            <source>Accounts</source>
            <translation>الحسابات</translation>
        </message>
        <message>
            <source>Select your account</source>
            <translation>اختر حسابك</translation>
        </message>
        <message>
            <source>Sign-in status</source>
            <translation>حالة تسجيل الدخول</translation>
        </message>
        <message>
            <source>Start Support</source>
            <translation>ابدأ الدعم</translation>
        </message>
        <message>
            <source>Header</source>
            <translation>الترويسة</translation>
        </message>
        <message>
            <source>Menu</source>
            <translation>القائمة</translation>
        </message>
        <message>
            <source>Minimise to floating button</source>
            <translation>تصغير إلى زر عائم</translation>
        </message>
        <message>
            <source>Minimise to floating button (Ctrl+M)</source>
            <translation>تصغير إلى زر عائم (Ctrl+M)</translation>
        </message>
        <message>
            <source>Chat mode</source>
            <translation>وضع المحادثة</translation>
        </message>
        <message>
            <source>Usage</source>
            <translation>الاستخدام</translation>
        </message>
        <message>
            <source>Support ticket</source>
            <translation>تذكرة الدعم</translation>
        </message>
        <message>
            <source>Your details (for support records)</source>
            <translation>بياناتك (لسجلات الدعم)</translation>
        </message>
        <message>
            <source>Your name</source>
            <translation>اسمك</translation>
        </message>
        <message>
            <source>Mobile</source>
            <translation>الجوال</translation>
        </message>
        <message>
            <source>Role (owner/accountant)</source>
            <translation>الصفة (مالك/محاسب)</translation>
        </message>
        <message>
            <source>Save details</source>
            <translation>حفظ البيانات</translation>
        </message>
        <message>
            <source>Expert</source>
            <translation>الخبير</translation>
        </message>
        <message>
            <source>Pick an expert, then Connect with Expert (Alt+Down opens the list)</source>
            <translation>اختر خبيرًا ثم اضغط «التواصل مع خبير» (Alt+Down يفتح القائمة)</translation>
        </message>
        <message>
            <source>Connect with Expert</source>
            <translation>التواصل مع خبير</translation>
        </message>
        <message>
            <source>App Call Executive</source>
            <translation>اتصال بالموظف عبر التطبيق</translation>
        </message>
        <message>
            <source>Open Ticket</source>
            <translation>فتح تذكرة</translation>
        </message>
        <message>
            <source>Conversation</source>
            <translation>المحادثة</translation>
        </message>
        <message>
            <source>Arrow keys move between messages; Tab reaches the links of a message</source>
            <translation>مفاتيح الأسهم للتنقل بين الرسائل؛ ومفتاح Tab للوصول إلى روابط الرسالة</translation>
        </message>
        <message>
            <source>Attach image</source>
            <translation>إرفاق صورة</translation>
        </message>
        <message>
            <source>Record a voice note</source>
            <translation>تسجيل رسالة صوتية</translation>
        </message>
        <message>
            <source>Type a message</source>
            <translation>اكتب رسالة</translation>
        </message>
        <message>
            <source>Send</source>
            <translation>إرسال</translation>
        </message>
        <message>
            <source>Call status</source>
            <translation>حالة المكالمة</translation>
        </message>
        <message>
            <source>End call</source>
            <translation>إنهاء المكالمة</translation>
        </message>
        <message>
            <source>You</source>
            <translation>أنت</translation>
        </message>
        <message>
            <source>Status announcements</source>
            <translation>إعلانات الحالة</translation>
        </message>
        <message>
            <source>Connected — speak now</source>
            <translation>تم الاتصال — تحدث الآن</translation>
        </message>
        <message>
            <source>In-app call</source>
            <translation>مكالمة عبر التطبيق</translation>
        </message>
        <message>
            <source>App call</source>
            <translation>مكالمة التطبيق</translation>
        </message>
        <message>
            <source>Starting…</source>
            <translation>جارٍ البدء…</translation>
        </message>
        <message>
            <source>Call time</source>
            <translation>مدة المكالمة</translation>
        </message>
        <message>
            <source>Microphone level</source>
            <translation>مستوى الميكروفون</translation>
        </message>
        <message>
            <source>🎤 Mute</source>
            <translation>🎤 كتم</translation>
        </message>
        <message>
            <source>Mute the microphone (M)</source>
            <translation>كتم الميكروفون (M)</translation>
        </message>
        <message>
            <source>🎧 Devices</source>
            <translation>🎧 الأجهزة</translation>
        </message>
        <message>
            <source>Audio devices</source>
            <translation>أجهزة الصوت</translation>
        </message>
        <message>
            <source>📞 Ring the support line instead</source>
            <translation>📞 الاتصال بخط الدعم بدلًا من ذلك</translation>
        </message>
        <message>
            <source>End Call</source>
            <translation>إنهاء المكالمة</translation>
        </message>
        <message>
            <source>Muted</source>
            <translation>مكتوم</translation>
        </message>
        <message>
            <source>📞 Call with %1</source>
            <translation>📞 مكالمة مع %1</translation>
        </message>
        <message>
            <source>not answered</source>
            <translation>لم يتم الرد</translation>
        </message>
        <message>
            <source>🔇 Unmute</source>
            <translation>🔇 إلغاء الكتم</translation>
        </message>
        <message>
            <source>Microphone</source>
            <translation>الميكروفون</translation>
        </message>
        <message>
            <source>Speaker</source>
            <translation>السماعة</translation>
        </message>
        <message>
            <source>System default</source>
            <translation>الافتراضي في النظام</translation>
        </message>
        <message>
            <source>No microphone found</source>
            <translation>لم يُعثر على ميكروفون</translation>
        </message>
        <message>
            <source>No speaker found</source>
            <translation>لم يُعثر على سماعة</translation>
        </message>
        <message>
            <source>End the call with %1?</source>
            <translation>هل تريد إنهاء المكالمة مع %1؟</translation>
        </message>
        <message>
            <source>The expert ended the call</source>
            <translation>أنهى الخبير المكالمة</translation>
        </message>
        <message>
            <source>Call error</source>
            <translation>خطأ في المكالمة</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>إغلاق</translation>
        </message>
        <message>
            <source>Support Executive</source>
            <translation>موظف الدعم</translation>
        </message>
        <message>
            <source>📞 No phone number</source>
            <translation>📞 لا يوجد رقم هاتف</translation>
        </message>
        <message>
            <source>No valid phone number available.</source>
            <translation>لا يتوفر رقم هاتف صالح.</translation>
        </message>
        <message>
            <source>📞 Call %1</source>
            <translation>📞 اتصل بـ %1</translation>
        </message>
        <message>
            <source>Call Sales / Support</source>
            <translation>الاتصال بالمبيعات / الدعم</translation>
        </message>
        <message>
            <source>Select an executive first.</source>
            <translation>اختر موظفًا أولًا.</translation>
        </message>
        <message>
            <source>Executive</source>
            <translation>الموظف</translation>
        </message>
        <message>
            <source>Microphone audio needs PortAudio, which is not available.</source>
            <translation>يتطلب صوت الميكروفون مكتبة PortAudio، وهي غير متوفرة.</translation>
        </message>
        <message>
            <source>Call session was not created on the server.</source>
            <translation>لم تُنشأ جلسة المكالمة على الخادم.</translation>
        </message>
        <message>
            <source>Could not start a background task.</source>
            <translation>تعذر بدء مهمة في الخلفية.</translation>
        </message>
        <message>
            <source>Missed call from %1</source>
            <translation>مكالمة فائتة من %1</translation>
        </message>
        <message>
            <source>Incoming App Call</source>
            <translation>مكالمة واردة عبر التطبيق</translation>
        </message>
        <message>
            <source>Incoming call</source>
            <translation>مكالمة واردة</translation>
        </message>
        <message>
            <source>Accept</source>
            <translation>قبول</translation>
        </message>
        <message>
            <source>Decline</source>
            <translation>رفض</translation>
        </message>
        <message>
            <source>Accept call</source>
            <translation>قبول المكالمة</translation>
        </message>
        <message>
            <source>Decline call</source>
            <translation>رفض المكالمة</translation>
        </message>
        <message>
            <source>%1 is calling you.</source>
            <translation>%1 يتصل بك.</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>نسخ</translation>
        </message>
        <message>
            <source>Select All</source>
            <translation>تحديد الكل</translation>
        </message>
        <message>
            <source>📎 Open attachment</source>
            <translation>📎 فتح المرفق</translation>
        </message>
        <message>
            <source>📎 Open image</source>
            <translation>📎 فتح الصورة</translation>
        </message>
        <message>
            <source>🖼 Loading image…</source>
            <translation>🖼 جارٍ تحميل الصورة…</translation>
        </message>
        <message>
            <source>🖼 Load picture from %1…</source>
            <translation>🖼 تحميل الصورة من %1…</translation>
        </message>
        <message>
            <source>Select expert…</source>
            <translation>اختر خبيرًا…</translation>
        </message>
        <message>
            <source>No experts available</source>
            <translation>لا يوجد خبراء متاحون</translation>
        </message>
        <message>
            <source>Please enter a mobile number we can call back, with at least 7 digits.</source>
            <translation>يرجى إدخال رقم جوال يمكننا معاودة الاتصال به، من 7 أرقام على الأقل.</translation>
        </message>
        <message>
            <source>Support ticket: %1 (%2)</source>
            <translation>تذكرة الدعم: %1 (%2)</translation>
        </message>
        <message>
            <source>Open</source>
            <comment>ticket status</comment>
            <translation>مفتوحة</translation>
        </message>
        <message>
            <source>Please select a support expert from the dropdown first.</source>
            <translation>يرجى اختيار خبير دعم من القائمة المنسدلة أولًا.</translation>
        </message>
        <message>
            <source>Support limit</source>
            <translation>حد الدعم</translation>
        </message>
        <message>
            <source>Back to Oria</source>
            <translation>العودة إلى Oria</translation>
        </message>
        <message>
            <source>Choose a support expert from the list, then tap 'Connect with Expert' on the right.</source>
            <translation>اختر خبير دعم من القائمة، ثم اضغط «التواصل مع خبير» بجانبها.</translation>
        </message>
        <message>
            <source>Online</source>
            <translation>متصل</translation>
        </message>
        <message>
            <source>Reconnecting…</source>
            <translation>جارٍ إعادة الاتصال…</translation>
        </message>
        <message>
            <source>Connecting…</source>
            <translation>جارٍ الاتصال…</translation>
        </message>
        <message>
            <source>Saved: </source>
            <translation>المحفوظ: </translation>
        </message>
        <message>
            <source>Change your details, then press Save.</source>
            <translation>عدّل بياناتك ثم اضغط «حفظ».</translation>
        </message>
        <message>
            <source>You can also share your details by replying in chat.</source>
            <translation>يمكنك أيضًا مشاركة بياناتك بالرد في المحادثة.</translation>
        </message>
        <message>
            <source>Your details</source>
            <translation>بياناتك</translation>
        </message>
        <message>
            <source>Please enter at least your name and mobile number.</source>
            <translation>يرجى إدخال اسمك ورقم جوالك على الأقل.</translation>
        </message>
        <message>
            <source>Save failed</source>
            <translation>تعذر الحفظ</translation>
        </message>
        <message>
            <source>Ticket</source>
            <translation>التذكرة</translation>
        </message>
        <message>
            <source>Support ticket is being created on the server.</source>
            <translation>يجري إنشاء تذكرة الدعم على الخادم.</translation>
        </message>
        <message>
            <source>No ticket yet.</source>
            <translation>لا توجد تذكرة بعد.</translation>
        </message>
        <message>
            <source>This link opens %1.</source>
            <translation>يفتح هذا الرابط %1.</translation>
        </message>
        <message>
            <source>It shows: </source>
            <translation>يظهر على أنه: </translation>
        </message>
        <message>
            <source>It opens: </source>
            <translation>يفتح: </translation>
        </message>
        <message>
            <source>The address holds hidden characters that change how it reads; they are written out above as &lt;U+…&gt;.</source>
            <translation>يحتوي العنوان على محارف مخفية تغيّر طريقة قراءته؛ وقد كُتبت أعلاه على شكل &lt;U+…&gt;.</translation>
        </message>
        <message>
            <source>Open it?</source>
            <translation>هل تريد فتحه؟</translation>
        </message>
        <message>
            <source>Open link</source>
            <translation>فتح الرابط</translation>
        </message>
        <message>
            <source>This link can't be opened: only web pages, and pictures, PDF and text files on this computer, open from the chat.</source>
            <translation>لا يمكن فتح هذا الرابط: لا تُفتح من المحادثة إلا صفحات الويب، والصور وملفات PDF والملفات النصية الموجودة على هذا الحاسوب.</translation>
        </message>
        <message>
            <source>a page on %1</source>
            <translation>صفحة على %1</translation>
        </message>
        <message>
            <source>the file %1</source>
            <translation>الملف %1</translation>
        </message>
        <message>
            <source>Show earlier messages</source>
            <translation>عرض الرسائل السابقة</translation>
        </message>
        <message>
            <source>Show more</source>
            <translation>عرض المزيد</translation>
        </message>
        <message>
            <source>Today</source>
            <translation>اليوم</translation>
        </message>
        <message>
            <source>Yesterday</source>
            <translation>أمس</translation>
        </message>
        <message>
            <source>New</source>
            <translation>جديد</translation>
        </message>
        <message>
            <source>Your message was delivered.</source>
            <translation>تم تسليم رسالتك.</translation>
        </message>
        <message>
            <source>Find in conversation</source>
            <translation>البحث في المحادثة</translation>
        </message>
        <message>
            <source>Previous match</source>
            <translation>النتيجة السابقة</translation>
        </message>
        <message>
            <source>Next match</source>
            <translation>النتيجة التالية</translation>
        </message>
        <message>
            <source>Close find</source>
            <translation>إغلاق البحث</translation>
        </message>
        <message>
            <source>No matches</source>
            <translation>لا توجد نتائج</translation>
        </message>
        <message>
            <source>%1 of %2</source>
            <translation>%1 من %2</translation>
        </message>
        <message>
            <source>Message</source>
            <translation>الرسالة</translation>
        </message>
        <message>
            <source>↓ New messages</source>
            <translation>↓ رسائل جديدة</translation>
        </message>
        <message>
            <source>Jump to new messages</source>
            <translation>الانتقال إلى الرسائل الجديدة</translation>
        </message>
        <message>
            <source>Velto Support — conversation</source>
            <translation>Velto Support — المحادثة</translation>
        </message>
        <message>
            <source>Customer: </source>
            <translation>العميل: </translation>
        </message>
        <message>
            <source>No ticket yet</source>
            <translation>لا توجد تذكرة بعد</translation>
        </message>
        <message>
            <source>Attachment: </source>
            <translation>مرفق: </translation>
        </message>
        <message>
            <source>The PDF could not be drawn.</source>
            <translation>تعذر إنشاء ملف PDF.</translation>
        </message>
        <message>
            <source>Save conversation…</source>
            <translation>حفظ المحادثة…</translation>
        </message>
        <message>
            <source>Save conversation</source>
            <translation>حفظ المحادثة</translation>
        </message>
        <message>
            <source>Text file</source>
            <translation>ملف نصي</translation>
        </message>
        <message>
            <source>Could not save the conversation: %1</source>
            <translation>تعذر حفظ المحادثة: %1</translation>
        </message>
        <message>
            <source>Choose audio file…</source>
            <translation>اختيار ملف صوتي…</translation>
        </message>
        <message>
            <source>Record a voice note (up to 2 minutes)</source>
            <translation>تسجيل رسالة صوتية (حتى دقيقتين)</translation>
        </message>
        <message>
            <source>Voice note (%1)</source>
            <translation>رسالة صوتية (%1)</translation>
        </message>
        <message>
            <source>Voice note</source>
            <translation>رسالة صوتية</translation>
        </message>
        <message>
            <source>Stop recording</source>
            <translation>إيقاف التسجيل</translation>
        </message>
        <message>
            <source>🎤 Voice</source>
            <translation>🎤 صوت</translation>
        </message>
        <message>
            <source>Send failed</source>
            <translation>تعذر الإرسال</translation>
        </message>
        <message>
            <source>Send image</source>
            <translation>إرسال صورة</translation>
        </message>
        <message>
            <source>Images</source>
            <translation>الصور</translation>
        </message>
        <message>
            <source>All files</source>
            <translation>كل الملفات</translation>
        </message>
        <message>
            <source>Send voice note</source>
            <translation>إرسال رسالة صوتية</translation>
        </message>
        <message>
            <source>Audio</source>
            <translation>الصوت</translation>
        </message>
        <message>
            <source>Upload failed</source>
            <translation>تعذر الرفع</translation>
        </message>
        <message>
            <source>Screenshot</source>
            <translation>لقطة الشاشة</translation>
        </message>
        <message>
            <source>%1: the file cannot be read.</source>
            <translation>%1: تتعذر قراءة الملف.</translation>
        </message>
        <message>
            <source>%1 is larger than 12 MB, the most a file can be.</source>
            <translation>حجم %1 أكبر من 12 ميغابايت، وهو الحد الأقصى للملف.</translation>
        </message>
        <message>
            <source>%1 KB</source>
            <translation>%1 كيلوبايت</translation>
        </message>
        <message>
            <source>%1 MB</source>
            <translation>%1 ميغابايت</translation>
        </message>
        <message>
            <source>● Recording</source>
            <translation>● جارٍ التسجيل</translation>
        </message>
        <message>
            <source>Remove %1</source>
            <translation>إزالة %1</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>إزالة</translation>
        </message>
        <message>
            <source>Support package used up</source>
            <translation>نفدت باقة الدعم</translation>
        </message>
        <message>
            <source>📞 Call support</source>
            <translation>📞 الاتصال بالدعم</translation>
        </message>
        <message>
            <source>Your support package has no messages left.</source>
            <translation>لم يتبق في باقة الدعم أي رسائل.</translation>
        </message>
        <message>
            <source>Chat with Norvane Velto support</source>
            <translation>تحدث مع دعم Norvane Velto</translation>
        </message>
        <message>
            <source>Enter Velto serial, email, or phone</source>
            <translation>أدخل الرقم التسلسلي لـ Velto أو البريد الإلكتروني أو الهاتف</translation>
        </message>
        <message>
            <source>Serial / email / phone…</source>
            <translation>الرقم التسلسلي / البريد / الهاتف…</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>حفظ</translation>
        </message>
        <message>
            <source>Need a specialist? Pick an expert, then tap Connect:</source>
            <translation>تحتاج إلى مختص؟ اختر خبيرًا ثم اضغط «تواصل»:</translation>
        </message>
        <message>
            <source>📞 App Call Executive</source>
            <translation>📞 اتصال بالموظف عبر التطبيق</translation>
        </message>
        <message>
            <source>📷 Image</source>
            <translation>📷 صورة</translation>
        </message>
        <message>
            <source>Ctrl+V paste screenshot — add a short note in the box below for best help</source>
            <translation>Ctrl+V للصق لقطة شاشة — أضف ملاحظة قصيرة في المربع أدناه لمساعدة أفضل</translation>
        </message>
        <message>
            <source>More voice options</source>
            <translation>خيارات صوتية إضافية</translation>
        </message>
        <message>
            <source>UAE VAT · e-invoicing · corporate tax welcome here. Indian GST → Call Support.</source>
            <translation>ضريبة القيمة المضافة في الإمارات · الفوترة الإلكترونية · ضريبة الشركات: نرحب بها هنا. ضريبة GST الهندية ← اتصل بالدعم.</translation>
        </message>
        <message>
            <source>Type a message…</source>
            <translation>اكتب رسالة…</translation>
        </message>
        <message>
            <source>Download from %1:</source>
            <translation>التنزيل من %1:</translation>
        </message>
        <message>
            <source>Restore %1</source>
            <translation>استعادة %1</translation>
        </message>
        <message>
            <source>%1 is calling — press to answer</source>
            <translation>%1 يتصل — اضغط للرد</translation>
        </message>
        <message>
            <source>Incoming call from %1 — %2</source>
            <translation>مكالمة واردة من %1 — %2</translation>
        </message>
        <message>
            <source>Press Enter or Space to restore the window</source>
            <translation>اضغط Enter أو المسافة لاستعادة النافذة</translation>
        </message>
        <message>
            <source>Notify me of new replies</source>
            <translation>نبهني بالردود الجديدة</translation>
        </message>
        <message>
            <source>Flash the taskbar</source>
            <translation>وميض شريط المهام</translation>
        </message>
        <message>
            <source>Desktop notification</source>
            <translation>إشعار سطح المكتب</translation>
        </message>
        <message>
            <source>Sound</source>
            <translation>صوت</translation>
        </message>
        <message>
            <source>Text size</source>
            <translation>حجم النص</translation>
        </message>
        <message>
            <source>Larger</source>
            <translation>أكبر</translation>
        </message>
        <message>
            <source>Smaller</source>
            <translation>أصغر</translation>
        </message>
        <message>
            <source>Reset</source>
            <translation>إعادة الضبط</translation>
        </message>
        <message>
            <source>Link %1 of %2: %3</source>
            <translation>الرابط %1 من %2: %3</translation>
        </message>
        <message>
            <source>Open image</source>
            <translation>فتح الصورة</translation>
        </message>
        <message>
            <source>Copy image</source>
            <translation>نسخ الصورة</translation>
        </message>
        <message>
            <source>Could not copy image to clipboard.</source>
            <translation>تعذر نسخ الصورة إلى الحافظة.</translation>
        </message>
        <message>
            <source>Image — Velto Support</source>
            <translation>صورة — Velto Support</translation>
        </message>
        <message>
            <source>Play voice note</source>
            <translation>تشغيل الرسالة الصوتية</translation>
        </message>
        <message>
            <source>Loading…</source>
            <translation>جارٍ التحميل…</translation>
        </message>
        <message>
            <source>Can't play: %1</source>
            <translation>يتعذر التشغيل: %1</translation>
        </message>
        <message>
            <source>Stop voice note</source>
            <translation>إيقاف الرسالة الصوتية</translation>
        </message>
        <message>
            <source>Your session has ended. Please sign in again.</source>
            <translation>انتهت جلستك. يرجى تسجيل الدخول مرة أخرى.</translation>
        </message>
        <message>
            <source>Hello! I'm Oria from Norvane Velto support. May I know your name, mobile number, and role (owner/accountant)? Ask me anything about Veltora UAE — VAT, e-invoicing, or daily usage.</source>
            <translation>مرحبًا! أنا Oria من دعم Norvane Velto. هل يمكنني معرفة اسمك ورقم هاتفك المحمول ودورك (مالك/محاسب)؟ اسألني عن أي شيء في Veltora UAE — ضريبة القيمة المضافة أو الفوترة الإلكترونية أو الاستخدام اليومي.</translation>
        </message>
        <message>
            <source>Can't reach Velto Support. Check your internet connection; we'll keep trying.</source>
            <translation>يتعذر الوصول إلى Velto Support. تحقق من اتصالك بالإنترنت؛ سنواصل المحاولة.</translation>
        </message>
        <message>
            <source>Waiting for other party…</source>
            <translation>في انتظار الطرف الآخر…</translation>
        </message>
        <message>
            <source>Ringing…</source>
            <translation>جارٍ الرنين…</translation>
        </message>
        <message>
            <source>Call ended</source>
            <translation>انتهت المكالمة</translation>
        </message>
        <message>
            <source>Call disconnected</source>
            <translation>انقطعت المكالمة</translation>
        </message>
        <message>
            <source>Not signed in (401)</source>
            <translation>لم يتم تسجيل الدخول (401)</translation>
        </message>
        <message>
            <source>Could not start the call: </source>
            <translation>تعذر بدء المكالمة: </translation>
        </message>
        <message>
            <source>Connection error: </source>
            <translation>خطأ في الاتصال: </translation>
        </message>
        <message>
            <source>Could not start call.
</source>
            <translation>تعذر بدء المكالمة.
</translation>
        </message>
        <message>
            <source>Microphone audio needs PortAudio, which is not available: </source>
            <translation>يتطلب صوت الميكروفون مكتبة PortAudio، وهي غير متوفرة: </translation>
        </message>
        <message>
            <source>Call failed: </source>
            <translation>فشلت المكالمة: </translation>
        </message>
        <message>
            <source>Can't reach Velto Support. Check your internet connection and try again.</source>
            <translation>يتعذر الوصول إلى Velto Support. تحقق من اتصالك بالإنترنت وحاول مرة أخرى.</translation>
        </message>
        <message>
            <source>Restoring your session…</source>
            <translation>جارٍ استعادة جلستك…</translation>
        </message>
        <message>
            <source>Enter serial, email, or phone</source>
            <translation>أدخل الرقم التسلسلي أو البريد الإلكتروني أو الهاتف</translation>
        </message>
        <message>
            <source>Signing in…</source>
            <translation>جارٍ تسجيل الدخول…</translation>
        </message>
        <message>
            <source>Saved sign-in</source>
            <translation>تسجيل الدخول المحفوظ</translation>
        </message>
        <message>
            <source>You are signed in, but this sign-in could not be saved on this computer, so it will not be remembered next time.</source>
            <translation>تم تسجيل دخولك، لكن تعذر حفظ تسجيل الدخول هذا على هذا الحاسوب، لذلك لن يُتذكر في المرة القادمة.</translation>
        </message>
        <message>
            <source>Could not start the sign-in</source>
            <translation>تعذر بدء تسجيل الدخول</translation>
        </message>
        <message>
            <source>Multiple accounts — select yours:</source>
            <translation>عدة حسابات — اختر حسابك:</translation>
        </message>
        <message>
            <source>Customer</source>
            <translation>العميل</translation>
        </message>
        <message>
            <source>Standard</source>
            <translation>قياسية</translation>
        </message>
        <message>
            <source>Support messages left: %1</source>
            <translation>رسائل الدعم المتبقية: %1</translation>
        </message>
        <message>
            <source>Expert chats left: %1</source>
            <translation>محادثات الخبراء المتبقية: %1</translation>
        </message>
        <message>
            <source>Sign out</source>
            <translation>تسجيل الخروج</translation>
        </message>
        <message>
            <source>You are signed out.</source>
            <translation>تم تسجيل خروجك.</translation>
        </message>
        <message>
            <source>Language</source>
            <translation>اللغة</translation>
        </message>
        <message>
            <source>System</source>
            <translation>النظام</translation>
        </message>
        <message numerus="yes">
            <source>%n new replies — %1</source>
            <translation>
                <numerusform>لا ردود جديدة — %1</numerusform>
                <numerusform>رد جديد واحد — %1</numerusform>
                <numerusform>ردّان جديدان — %1</numerusform>
                <numerusform>%n ردود جديدة — %1</numerusform>
                <numerusform>%n ردًا جديدًا — %1</numerusform>
                <numerusform>%n رد جديد — %1</numerusform>
            </translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>تعديل</translation>
        </message>
        <message numerus="yes">
            <source>At most %n files can wait to be sent.</source>
            <translation>
                <numerusform>لا يمكن أن ينتظر الإرسال أي ملف.</numerusform>
                <numerusform>يمكن أن ينتظر الإرسال ملف واحد على الأكثر.</numerusform>
                <numerusform>يمكن أن ينتظر الإرسال ملفان على الأكثر.</numerusform>
                <numerusform>يمكن أن ينتظر الإرسال %n ملفات على الأكثر.</numerusform>
                <numerusform>يمكن أن ينتظر الإرسال %n ملفًا على الأكثر.</numerusform>
                <numerusform>يمكن أن ينتظر الإرسال %n ملف على الأكثر.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%1 — %n unread</source>
            <translation>
                <numerusform>%1 — لا رسائل غير مقروءة</numerusform>
                <numerusform>%1 — رسالة واحدة غير مقروءة</numerusform>
                <numerusform>%1 — رسالتان غير مقروءتين</numerusform>
                <numerusform>%1 — %n رسائل غير مقروءة</numerusform>
                <numerusform>%1 — %n رسالة غير مقروءة</numerusform>
                <numerusform>%1 — %n رسالة غير مقروءة</numerusform>
            </translation>
        </message>
        <message>
            <source>no microphone (input device) found</source>
            <translation>لم يُعثر على ميكروفون (جهاز إدخال)</translation>
        </message>
        <message>
            <source>no speaker (output device) found</source>
            <translation>لم يُعثر على سماعة (جهاز إخراج)</translation>
        </message>
        <message>
            <source>Microphone/speaker error: </source>
            <translation>خطأ في الميكروفون/السماعة: </translation>
        </message>
        <message>
            <source>Executive </source>
            <translation>الموظف </translation>
        </message>
        <message>
            <source>Sign-in failed</source>
            <translation>تعذر تسجيل الدخول</translation>
        </message>
        <message>
            <source>Offline</source>
            <translation>غير متصل</translation>
        </message>
        <message>
            <source>Messages will be sent when the connection is back</source>
            <translation>ستُرسل الرسائل عند عودة الاتصال</translation>
        </message>
        <message>
            <source>Messages waiting to send</source>
            <translation>رسائل في انتظار الإرسال</translation>
        </message>
        <message>
            <source>Retry now</source>
            <translation>أعد المحاولة الآن</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>إلغاء</translation>
        </message>
        <message>
            <source>Waiting to send</source>
            <translation>في انتظار الإرسال</translation>
        </message>
        <message>
            <source>Sending…</source>
            <translation>جارٍ الإرسال…</translation>
        </message>
        <message>
            <source>Saved conversation</source>
            <translation>المحادثة المحفوظة</translation>
        </message>
        <message>
            <source>Last updated %1</source>
            <translation>آخر تحديث %1</translation>
        </message>
        <message>
            <source>Can't reach Velto Support, trying again in %1 s</source>
            <translation>يتعذر الوصول إلى Velto Support، ستُعاد المحاولة بعد %1 ث</translation>
        </message>
        <message>
            <source>Velto Support can't save on this computer right now, so this conversation and anything typed are kept only until the program is closed.</source>
            <translation>لا يستطيع Velto Support الحفظ على هذا الحاسوب الآن، لذا تُحفظ هذه المحادثة وكل ما كُتب حتى إغلاق البرنامج فقط.</translation>
        </message>
        <message>
            <source>Your saved conversation is from a newer version of Velto Support, so this version does not use it.</source>
            <translation>محادثتك المحفوظة من إصدار أحدث من Velto Support، لذا لا يستخدمها هذا الإصدار.</translation>
        </message>
        <message>
            <source>1 message has not been sent yet. Sign out and discard it?</source>
            <translation>لم تُرسل رسالة واحدة بعد. هل تريد تسجيل الخروج وتجاهلها؟</translation>
        </message>
        <message>
            <source>%1 messages have not been sent yet. Sign out and discard them?</source>
            <translation>لم تُرسل %1 رسائل بعد. هل تريد تسجيل الخروج وتجاهلها؟</translation>
        </message>
        <message>
            <source>No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set).</source>
            <translation>لا تتوفر شاشة (لم يُضبط DISPLAY ولا WAYLAND_DISPLAY).</translation>
        </message>
        <message>
            <source>No display is available (DISPLAY is not set).</source>
            <translation>لا تتوفر شاشة (لم يُضبط DISPLAY).</translation>
        </message>
        <message>
            <source>Cannot open the Wayland display.</source>
            <translation>تعذر فتح شاشة Wayland.</translation>
        </message>
        <message>
            <source>For a development run, run windeployqt on the folder of velto-support.exe, or add the Qt installation's bin folder to PATH.</source>
            <translation>لتشغيل تطويري، شغّل windeployqt على مجلد velto-support.exe، أو أضف مجلد bin في تثبيت Qt إلى PATH.</translation>
        </message>
        <message>
            <source>For a development run, install the toolkit's runtime packages (on Debian: sudo apt-get install qt6-qpa-plugins libqt6gui6 libqt6widgets6), or run ./scripts/setup-debian.sh.</source>
            <translation>لتشغيل تطويري، ثبّت حزم تشغيل مكتبة الواجهة (على Debian: sudo apt-get install qt6-qpa-plugins libqt6gui6 libqt6widgets6)، أو شغّل ./scripts/setup-debian.sh.</translation>
        </message>
        <message>
            <source>a whole number of seconds</source>
            <translation>عدد صحيح من الثواني</translation>
        </message>
        <message>
            <source>a whole number of seconds that fits an integer</source>
            <translation>عدد صحيح من الثواني ضمن حدود الأعداد الصحيحة</translation>
        </message>
        <message>
            <source>a number of seconds</source>
            <translation>عدد من الثواني</translation>
        </message>
        <message>
            <source>a number of seconds in range</source>
            <translation>عدد من الثواني ضمن المدى المسموح</translation>
        </message>
        <message>
            <source>%1 — Update available</source>
            <translation>%1 — يتوفر تحديث</translation>
        </message>
        <message>
            <source>A newer version of %1 is available.

Your version: %2
Latest required: %3

Please install the update when convenient.</source>
            <translation>يتوفر إصدار أحدث من %1.

إصدارك: %2
الإصدار المطلوب: %3

يرجى تثبيت التحديث في أقرب وقت مناسب.</translation>
        </message>
        <message>
            <source>%1

Download from %2:
%3</source>
            <translation>%1

التنزيل من %2:
%3</translation>
        </message>
        <message>
            <source>Could not start:

%1</source>
            <translation>تعذر بدء التشغيل:

%1</translation>
        </message>
        <message>
            <source>Could not start (missing package):
%1

%2</source>
            <translation>تعذر بدء التشغيل (حزمة مفقودة):
%1

%2</translation>
        </message>
        <message>
            <source>Cannot open the display "%1".</source>
            <translation>تعذر فتح الشاشة "%1".</translation>
        </message>
        <message>
            <source>The toolkit's platform plugin "%1" was not found in %2</source>
            <translation>لم يُعثر على ملحق المنصة "%1" لمكتبة الواجهة في %2</translation>
        </message>
        <message>
            <source>Invalid %1 value '%2': expected %3</source>
            <translation>قيمة %1 غير صالحة '%2': المتوقع %3</translation>
        </message>
    </context>
</TS>
