#pragma once

// The local cloud store: the CloudKit types the back end uses.
#include "platform/cloudkit/CKContainer.h"
#include "platform/cloudkit/CKError.h"
#include "platform/cloudkit/CKOperation.h"
#include "platform/cloudkit/CKRecord.h"
#include "platform/cloudkit/CKRecordID.h"
#include "platform/cloudkit/CKShare.h"
